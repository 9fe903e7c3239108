/*
 * Tables that describe the dialogs, strings and pictures the way a resource script would, keyed by
 * resource ids. LoadString, LoadBitmap and LoadIcon scan their tables linearly. An unknown id
 * yields an empty QString, a null QImage or a null QIcon.
 */
#include "app/ui/resources.h"

#include <utility>

namespace {

// The order fixes each entry's index within its list.
const char* const kOutputTypes[] = {"SVG File(s)", "DXF File(s)", "EPS File(s)"};
const char* const kColorTypes[] = {"Black&White", "256 Color", "16 Color"};
// The scale box also accepts typed text, so the scale is not limited to these entries.
const char* const kScales[] = {"1:1", "1:2", "1:3", "1:4", "1:5", "1:8", "1:10"};

// In tab order.
const ControlTemplate kMainControls[] = {
    {IDCANCEL, ControlKind::kPushButton, "Cancel", 334, 218, 50, 14, kTabStop},
    {IDC_CONVERT, ControlKind::kPushButton, "Convert", 281, 215, 50, 17, kTabStop},
    {IDC_INPUT_PATH, ControlKind::kEdit, "", 142, 67, 225, 14, kTabStop},
    {IDC_BROWSE_INPUT, ControlKind::kPushButton, "...", 367, 68, 17, 14, kTabStop},
    {IDC_OUTPUT_FOLDER, ControlKind::kEdit, "", 142, 115, 225, 14, kTabStop},
    {IDC_BROWSE_OUTPUT, ControlKind::kPushButton, "...", 367, 115, 17, 14, kTabStop},
    {IDC_STATIC, ControlKind::kLabel, "Input Image File:", 142, 56, 56, 8},
    {IDC_STATIC, ControlKind::kLabel, "Output Folder:", 142, 100, 48, 8},
    {IDC_STATIC, ControlKind::kLabel, "Output File Type:", 142, 132, 57, 8},
    {IDC_OUTPUT_TYPE, ControlKind::kDropList, "", 142, 145, 241, 82, kTabStop, kOutputTypes},
    {IDC_STATIC, ControlKind::kLabel, "Output Color Type:", 115, 215, 27, 8, kHidden},
    {IDC_COLOR_TYPE, ControlKind::kDropList, "", 154, 212, 103, 99, kHidden, kColorTypes},
    {IDC_STATIC, ControlKind::kSunkenRule, "", 1, 206, 399, 1},
    {IDC_STATIC, ControlKind::kBitmap, "", 0, 0, 409, 46, 0, {}, IDB_BANNER},
    {IDC_STATIC, ControlKind::kSunkenRule, "", 0, 46, 399, 1},
    {IDC_PREVIEW, ControlKind::kWhiteFrame, "", 3, 52, 133, 131},
    {IDC_STATIC, ControlKind::kLabel, "Image Size:", 6, 191, 38, 8},
    {IDC_IMAGE_SIZE, ControlKind::kEdit, "", 52, 190, 78, 14, kReadOnly},
    {IDC_STATIC, ControlKind::kLabel, "Output Scale:", 145, 170, 45, 8},
    {IDC_SCALE, ControlKind::kDropDown, "", 193, 168, 191, 73, kTabStop, kScales},
    {IDC_MENU_BUTTON, ControlKind::kOwnerDrawButton, "Help", 6, 218, 50, 14, kTabStop},
};

// An icon from IDR_MAINFRAME, two text lines and an OK default button with id IDOK.
const ControlTemplate kAboutControls[] = {
    {IDC_STATIC, ControlKind::kIcon, "", 14, 14, 21, 20, 0, {}, IDR_MAINFRAME},
    {IDC_STATIC, ControlKind::kLabel, "Linovra, Version 2.1", 42, 14, 114, 8},
    {IDC_STATIC, ControlKind::kLabel, "File version " LINOVRA_VERSION, 42, 26, 114, 8},
    {IDOK, ControlKind::kDefPushButton, "OK", 135, 47, 50, 14, kTabStop},
};

// The '&' marks the mnemonic letter in menu text.
const std::pair<int, const char*> kStrings[] = {
    {IDS_ABOUTBOX, "&About Linovra..."},
    {IDS_MENU_HELP, "&Help"},
    {IDS_MENU_ABOUT, "&About"},
};

// Paths beginning ":/" name files in Qt's compiled-in resource system.
const std::pair<int, const char*> kPictures[] = {
    {IDR_MAINFRAME, ":/icon128.png"},
    {IDB_BANNER, ":/bitmap130.png"},
    {IDB_HELP_FACE, ":/bitmap1020.bmp"},
};

// Returns nullptr for an unknown id, which the loaders below turn into a null image or icon.
const char* PicturePath(int id) {
  for (const auto& [picture, path] : kPictures)
    if (picture == id) return path;
  return nullptr;
}

}  // namespace

// Only the main dialog gets a sizing border. At an average character width of 6, its 401 units
// come to 401 * 6 / 4 = 601 pixels.
const DialogTemplate kAboutDialogTemplate = {IDD_ABOUTBOX, "About Quorlis", 8, 192, 68, false, kAboutControls};
const DialogTemplate kMainDialogTemplate = {
    IDD_LINOVRA_DIALOG, "Quorlis-Convert Image to SVG/EPS/DXF File", 8, 401, 239, true, kMainControls};

// An unknown id gives an empty string, which OnInitDialog checks before adding the About entry.
QString LoadString(int id) {
  for (const auto& [string_id, text] : kStrings)
    if (string_id == id) return QString::fromUtf8(text);
  return {};
}

QImage LoadBitmap(int id) {
  const char* path = PicturePath(id);
  // A path that fails to load also yields a null QImage.
  return path ? QImage(QString::fromUtf8(path)) : QImage();
}

QIcon LoadIcon(int id) {
  const char* path = PicturePath(id);
  return path ? QIcon(QString::fromUtf8(path)) : QIcon();
}
