// The About dialog: the program's icon, its name and version, and OK.
#pragma once

#include "app/ui/template_dialog.h"

class CAboutDlg : public TemplateDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};
