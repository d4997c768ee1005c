// The toolkit's floor for start-up: an empty Qt window of the main window's size, and nothing
// else, shown as the program's main() shows its window.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(663, 495);
    window.show();
    return app.exec();
}
