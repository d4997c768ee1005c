#pragma once

class QWidget;

// The form's check boxes and the short option buttons are 13 pixels high, as laid out; some
// styles (Fusion: 14) draw a larger indicator and lose its bottom edge, at every scale. This
// draws the indicators of the window's check boxes and option buttons no larger than the
// boxes themselves, and changes nothing where they fit.
void fitIndicators(QWidget& window);
