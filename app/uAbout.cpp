// The about box: a stay-on-top window of 877 x 590 with the about page
// found under the executable's directory, whatever the current directory.
#include "app/uAbout.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QUrl>
#include <QVBoxLayout>

// Keeps one about window at a time through fAbout: ShowAbout raises the existing window or makes a
// new one, and the destructor clears the pointer for the next call. Each show event sets the page
// again.
TfAbout* fAbout = nullptr;

QString ExecutableDirectory() {
  // On Linux this link leads to the running binary: for /opt/app/orvex the result is "/opt/app/".
  // If it can't be resolved the result is empty, and AboutPagePath becomes relative.
  const QFileInfo exe(QStringLiteral("/proc/self/exe"));
  return exe.canonicalFilePath().isEmpty() ? QString()
                                           : QFileInfo(exe.canonicalFilePath()).absolutePath() + "/";
}

QString AboutPagePath() {
  return ExecutableDirectory() + QStringLiteral("DATA/About/Index.htm");
}

TfAbout::TfAbout()
    : QWidget(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("fAbout"));
  setWindowTitle(QStringLiteral("О программе"));
  setAttribute(Qt::WA_DeleteOnClose);
  setFixedSize(877, 590);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  wbAbout = new QTextBrowser(this);
  wbAbout->setObjectName(QStringLiteral("wbAbout"));
  wbAbout->setOpenExternalLinks(true);
  layout->addWidget(wbAbout);
}

TfAbout::~TfAbout() {
  // The comparison keeps the destruction of another instance from clearing the pointer to the
  // current one.
  if (fAbout == this) fAbout = nullptr;
}

void TfAbout::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FormShow();
}

void TfAbout::FormShow() {
  wbAbout->setSource(QUrl::fromLocalFile(AboutPagePath()));
}

void TfAbout::closeEvent(QCloseEvent* event) {
  // The window frees itself (WA_DeleteOnClose); its destructor clears fAbout.
  event->accept();
}

void ShowAbout() {
  if (fAbout != nullptr) {
    fAbout->raise();
    fAbout->activateWindow();
    return;
  }
  fAbout = new TfAbout();
  fAbout->show();
}
