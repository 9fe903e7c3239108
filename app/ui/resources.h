// The program's resources: ids, the two dialog templates, the strings and
// the pictures (made by the project, see app/resources/).
#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

#include "app/ui/dialog_template.h"

constexpr int IDD_ABOUTBOX = 100;
constexpr int IDS_ABOUTBOX = 101;
constexpr int IDD_LINOVRA_DIALOG = 102;
constexpr int IDS_MENU_HELP = 104;
constexpr int IDS_MENU_ABOUT = 106;
constexpr int IDR_MAINFRAME = 128;
constexpr int IDB_BANNER = 130;
constexpr int IDB_HELP_FACE = 1020;

constexpr int IDC_CONVERT = 1000;
constexpr int IDC_INPUT_PATH = 1001;
constexpr int IDC_BROWSE_INPUT = 1002;
constexpr int IDC_OUTPUT_FOLDER = 1003;
constexpr int IDC_BROWSE_OUTPUT = 1004;
constexpr int IDC_OUTPUT_TYPE = 1005;
constexpr int IDC_COLOR_TYPE = 1006;
constexpr int IDC_PREVIEW = 1008;
constexpr int IDC_IMAGE_SIZE = 1009;
constexpr int IDC_SCALE = 1010;
constexpr int IDC_MENU_BUTTON = 1020;

constexpr int ID_MENU_HELP = 32772;
constexpr int ID_MENU_ABOUT = 32773;

// The window-menu command that shows the About dialog.
constexpr int ABOUT_SYSCOMMAND_ID = 0x0010;

extern const DialogTemplate kAboutDialogTemplate;
extern const DialogTemplate kMainDialogTemplate;

// Empty when there is no such string.
QString LoadString(int id);
// Null when there is no such bitmap.
QImage LoadBitmap(int id);
QIcon LoadIcon(int id);
