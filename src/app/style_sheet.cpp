/*
 * Holds two Qt style sheets as constant text and returns one of them as a new string on each call.
 * A rule finds its widgets by class and by the object name after the #, so names such as primary,
 * card or upNext must match the names the widgets carry; a mismatch raises no error and just
 * leaves the widget with the general look. The first sheet covers the window's widgets, the second
 * only a file dialog and what is inside it. Neither function applies its sheet to anything.
 */
#include "app/style_sheet.h"

namespace reelhome {

// Rules that match the same widget add up property by property: QLabel#note takes its colour from
// the rule it shares with fileLabel and its 12px size from the next one. The * rule gives the 14px
// base that named rules replace, as QLabel#title does with 30px. For a plain button, :hover and
// :pressed weigh the same, so a pressed button under the pointer gets the background of :pressed,
// which comes later, and keeps the border colour of :hover.
QString window_style_sheet()
{
    // Order matters: later rules of equal specificity win, which is how the
    // cast and stop buttons keep their own colours when disabled.
    static const char sheet[] = R"QSS(
* { font-family: "SF Pro Text", "Helvetica Neue", sans-serif; font-size: 14px; }
QWidget { color: #f7f7f8; }
QMainWindow, QWidget#root { background: #0b0c0f; color: #f7f7f8; }
QFrame#brandPanel { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #1d1f24, stop:1 #121317); border: 1px solid #2a2c31; border-radius: 18px; }
QLabel#mark { color: #17130e; font-size: 30px; font-weight: 900; background: qlineargradient(x1:0, y1:1, x2:1, y2:0, stop:0 #ff6200, stop:1 #ffb21a); border-radius: 17px; }
QLabel#iconMark { background: transparent; border: none; }
QLabel#title { font-size: 30px; font-weight: 800; letter-spacing: -1px; }
QLabel#subtitle { color: #a6a8ae; font-size: 14px; }
QLabel#pill { color: #ff9b3f; background: #2a1b11; border: 1px solid #5a3115; border-radius: 10px; padding: 5px 9px; font-size: 10px; font-weight: 700; letter-spacing: 1px; }
QFrame#card { background: #15171b; border: 1px solid #292b31; border-radius: 16px; }
QFrame#divider { color: #292b31; background: #292b31; border: none; max-height: 1px; }
QLabel#sectionLabel { color: #ff8a24; font-size: 11px; font-weight: 800; letter-spacing: 1.2px; }
QLabel#fieldLabel { color: #7f828a; font-size: 10px; font-weight: 700; letter-spacing: 1px; }
QLabel#fileLabel, QLabel#note { color: #90939b; }
QLabel#note { font-size: 12px; padding: 0 4px; }
QLabel#status { color: #f5f5f6; font-size: 16px; font-weight: 650; }
QPushButton, QComboBox { color: #f4f4f5; background: #212329; border: 1px solid #35383f; border-radius: 9px; padding: 9px 13px; min-height: 20px; }
QComboBox { padding-left: 14px; selection-background-color: #ff7a16; }
QComboBox::drop-down { border: none; width: 28px; }
QComboBox QAbstractItemView { background: #202228; color: #f5f5f5; border: 1px solid #3a3d44; selection-background-color: #e9670a; }
QComboBox:disabled { color: #6b6e76; background: #191a1e; border-color: #24262b; }
QDoubleSpinBox { color: #f4f4f5; background: #212329; border: 1px solid #35383f; border-radius: 9px; padding: 8px 6px 8px 12px; min-height: 22px; min-width: 72px; selection-background-color: #ff7a16; }
QDoubleSpinBox:hover { background: #2a2d34; border-color: #4a4d55; }
QPushButton#step { padding: 9px 0; min-width: 34px; font-weight: 700; }
QDoubleSpinBox:disabled { color: #555860; background: #191a1e; border-color: #24262b; }
QListWidget#upNext { color: #d4d5d9; background: #191a1e; border: 1px solid #2c2e34; border-radius: 9px; padding: 4px; }
QListWidget#upNext::item { padding: 3px 6px; }
QListWidget#upNext::item:selected { color: #160f08; background: #ff8a24; border-radius: 5px; }
QCheckBox { color: #a6a8ae; }
QPushButton:hover, QComboBox:hover { background: #2a2d34; border-color: #4a4d55; }
QPushButton:pressed { background: #181a1e; }
QPushButton:disabled { color: #555860; background: #191a1e; border-color: #24262b; }
QPushButton#primary { color: #160f08; font-weight: 800; font-size: 15px; background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #ff6900, stop:1 #ff9f1c); border: none; padding: 12px 16px; min-height: 24px; }
QPushButton#primary:hover { background: #ffa12a; }
QPushButton#ghost { background: transparent; color: #a6a8ae; border-color: #303239; }
QPushButton#stop { background: #211c1a; color: #d6a27c; border-color: #453024; padding: 12px 17px; }
QPushButton#transport { min-width: 58px; }
QPushButton#transportPrimary { color: #ff9a3d; border-color: #65401f; min-width: 76px; font-weight: 700; }
QSlider::groove:horizontal { height: 5px; background: #303239; border-radius: 2px; }
QSlider::sub-page:horizontal { background: #ff7a16; border-radius: 2px; }
QSlider::handle:horizontal { width: 16px; margin: -6px 0; background: #ff9b3d; border: 2px solid #15171b; border-radius: 8px; }
QMessageBox { background: #15171b; }
)QSS";
    // The text is decoded as UTF-8 anew on each call; the static array stays unchanged.
    return QString::fromUtf8(sheet);
}

// Every selector starts with QFileDialog, so the rules touch nothing outside such a dialog. The
// button rule sets only padding, 6px 13px against the window's 9px 13px.
QString file_dialog_style_sheet()
{
    // In a raw string the quotes and line breaks need no escapes. The alternate row colour shows
    // only in views that have alternating rows switched on.
    static const char sheet[] = R"QSS(
QFileDialog { background: #15171b; color: #f7f7f8; }
QFileDialog QAbstractItemView { background: #202228; color: #f5f5f5; alternate-background-color: #24262c; border: 1px solid #35383f; selection-background-color: #e9670a; selection-color: #160f08; }
QFileDialog QHeaderView::section { background: #212329; color: #f4f4f5; border: none; border-right: 1px solid #35383f; padding: 4px 8px; }
QFileDialog QLineEdit { background: #202228; color: #f5f5f5; border: 1px solid #35383f; border-radius: 6px; padding: 6px 8px; selection-background-color: #e9670a; }
QFileDialog QToolButton { background: #212329; border: 1px solid #35383f; border-radius: 6px; padding: 3px; }
QFileDialog QPushButton { padding: 6px 13px; }
)QSS";
    return QString::fromUtf8(sheet);
}

}  // namespace reelhome
