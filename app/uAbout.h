// The about box fAbout: the program's local about page in a text browser.
// At most one exists; it frees itself when closed.
#pragma once

#include <QString>
#include <QTextBrowser>
#include <QWidget>

class TfAbout : public QWidget {
 public:
  TfAbout();
  ~TfAbout() override;
  QTextBrowser* wbAbout = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormShow();
};

// The directory of the running executable, ending in "/".
QString ExecutableDirectory();
// ExecutableDirectory() + "DATA/About/Index.htm".
QString AboutPagePath();

// Shows the about box, or brings the one that is open to the front.
void ShowAbout();

extern TfAbout* fAbout;
