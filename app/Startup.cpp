// Start-up and shutdown of the program.
#include "app/Startup.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <vector>

#include "app/UFilter.h"
#include "app/uTitle.h"
#include "app/umain.h"
#include "app/uset.h"
#include "data/Udm.h"
#include "payments/UKli.h"
#include "payments/uSprBnk.h"
#include "platform/widgets/DialogService.h"
#include "platform/widgets/ErrorBox.h"
#include "printing/uPrnPlat.h"
#include "printing/uQrplo.h"

namespace orvex {

namespace {

// Builds the program's global instances one by one and pushes a deleter for each onto one shared
// list, which ShutDown empties from the back. The sequence in StartUp matters because later steps
// use earlier objects: the settings and filter windows are given fPlat, and PassRkcPath reads
// FSet. Where a create handler is called here, the deleter is registered first, so an instance
// whose handler fails is still freed.
std::vector<std::function<void()>>& Components() {
  static std::vector<std::function<void()>> components;
  return components;
}

}  // namespace

void NameApplication() {
  QApplication::setApplicationName(QStringLiteral("orvex"));
  DialogService::SetDefaultCaption(QStringLiteral("Платежные поручения"));
}

void RegisterComponent(std::function<void()> free) {
  Components().push_back(std::move(free));
}

bool InstallQtTranslations() {
  // Set only after a successful load: a failed attempt can be repeated by a later call, while a
  // call after success adds no second translator.
  static QTranslator* installed = nullptr;
  if (installed != nullptr) return true;
  // The application object owns the translator as its parent, because installTranslator does not
  // take ownership.
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  installed = translator;
  return true;
}

void ShutDown() {
  auto& components = Components();
  while (!components.empty()) {
    // The deleter leaves the list before it runs, so it can't be run twice, and a component
    // registered meanwhile is picked up by the next pass of the loop.
    std::function<void()> free = std::move(components.back());
    components.pop_back();
    RunHandler(free);
  }
}

void CreateDataModule() {
  dm = new Tdm();
  RegisterComponent([] {
    delete dm;
    dm = nullptr;
  });
  RunHandler([] { dm->dmCreate(); });
}

void CreateRegisterWindow() {
  fPlat = new TfPlat();
  RegisterComponent([] {
    delete fPlat;
    fPlat = nullptr;
  });
  RunHandler([] { fPlat->FormCreate(); });
}

// The payment order report qrPlatForm.
void CreatePlatReport() {
  qrPlatForm = new TqrPlatForm();
  RegisterComponent([] {
    delete qrPlatForm;
    qrPlatForm = nullptr;
  });
}

// The client directory fKli (its create handler opens KLIENT.DBF).
void CreateClientDirectory() {
  fKli = new TfKli();
  RegisterComponent([] {
    delete fKli;
    fKli = nullptr;
  });
}

void CreateSettingsWindow() {
  FSet = new TFSet(fPlat);
  RegisterComponent([] {
    delete FSet;
    FSet = nullptr;
  });
  RunHandler([] { FSet->FormCreate(); });
}

// The bank directory fSprBnk.
void CreateBankDirectory() {
  fSprBnk = new TfSprBnk();
  RegisterComponent([] {
    delete fSprBnk;
    fSprBnk = nullptr;
  });
}

// fSprBnk->RkcPath = FSet->GetSetValuePath("RKCPATH"), once both exist.
void PassRkcPath() {
  if (fSprBnk != nullptr && FSet != nullptr) fSprBnk->RkcPath = FSet->GetSetValuePath("RKCPATH");
}

// The register filter dialog fFilter (its create handler opens sprdeb.DBF).
void CreateRegisterFilter() {
  // As a child of fPlat the dialog would be deleted with that window. Its deleter is registered
  // later and so runs first, which detaches it from the parent and avoids a double delete.
  fFilter = new TfFilter(fPlat);
  RegisterComponent([] {
    delete fFilter;
    fFilter = nullptr;
  });
  RunHandler([] { fFilter->FormCreate(); });
}

// The payment ordinance report QRPlOrd.
void CreateOrdinanceReport() {
  QRPlOrd = new TQRPlOrd();
  RegisterComponent([] {
    delete QRPlOrd;
    QRPlOrd = nullptr;
  });
}

void StartUp(bool splash) {
  if (splash) {
    fTitle = new TfTitle();
    fTitle->show();
    // No event loop runs yet, so the splash is painted at once instead of waiting for a queued
    // paint event.
    fTitle->repaint();
    fTitle->ShowProgress();
  }
  CreateDataModule();
  CreateRegisterWindow();
  CreatePlatReport();
  CreateClientDirectory();
  CreateSettingsWindow();
  CreateBankDirectory();
  RunHandler(PassRkcPath);
  CreateRegisterFilter();
  CreateOrdinanceReport();
  delete fTitle;
  fTitle = nullptr;
}

}  // namespace orvex
