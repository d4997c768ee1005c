// The toolkit's floor for start-up: an empty Qt window of the main window's size, and nothing
// else, shown as the program's main() shows its window. With "text" it also shows one line of
// text, so the floor includes what drawing any text at all costs (the font configuration, a
// font matched and its glyphs drawn).
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(663, 495);
    if (argc > 1 && qstrcmp(argv[1], "text") == 0)
        (new QLabel(QStringLiteral("Select Comm Port"), &window))->move(24, 16);
    window.show();
    return app.exec();
}
