#pragma once
// Tool bars of the inquiry windows and the code numbers window: buttons made
// from actions, each carrying its control name, and the icon size and caption
// settings of the program applied to them.
#include <QIcon>
#include <QString>

class QAction;
class QBoxLayout;
class QPushButton;
class QToolBar;
class QWidget;

// A picture of the inquiry tool bars in both sizes (16 and 24 pixels), with
// a highlighted look for the button under the mouse.
QIcon InquiryIcon(const QString& name);

// Adds a button to the bar. The action and its button both carry the control
// name; the "&" letter of the caption becomes an Alt shortcut of the window.
QAction* AddToolButton(QToolBar* bar, const QString& name, const QString& caption, const QString& icon,
                       const QString& hint = {});

// Large (24-pixel) or small (16-pixel) pictures, captions shown or not.
void ApplyButtonSettings(QToolBar* bar, bool largeButtons, bool captions);
// The same from the program's settings (LargeButtons, ButtonCaptions).
void ApplyButtonSettings(QToolBar* bar);

// The "Save" push button (control name cmdSave) at the right end of a row
// added to the window's layout; Enter on another control does not press it.
QPushButton* AddSaveButtonRow(QWidget* window, QBoxLayout* layout);

// Opens the help pages (HelpURL of the settings); the context is not used.
void InquiryHelp(int context);
