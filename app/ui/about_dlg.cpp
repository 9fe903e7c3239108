/*
 * Builds the About dialog from its resource template, with no extra controls.
 */
#include "app/ui/about_dlg.h"

#include "app/ui/resources.h"

CAboutDlg::CAboutDlg(QWidget* parent) : TemplateDialog(kAboutDialogTemplate, parent) { CreateControls({}); }
