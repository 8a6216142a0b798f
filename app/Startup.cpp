// Start-up and shutdown of the program.
#include "app/Startup.h"

#include <QApplication>

#include <vector>

#include "app/uTitle.h"
#include "app/umain.h"
#include "app/uset.h"
#include "data/Udm.h"
#include "platform/widgets/ErrorBox.h"

namespace orvex {

namespace {

std::vector<std::function<void()>>& Components() {
  static std::vector<std::function<void()>> components;
  return components;
}

}  // namespace

void RegisterComponent(std::function<void()> free) { Components().push_back(std::move(free)); }

void ShutDown() {
  auto& components = Components();
  while (!components.empty()) {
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
void CreatePlatReport() {}

// The client directory fKli (its create handler opens KLIENT.DBF).
void CreateClientDirectory() {}

void CreateSettingsWindow() {
  FSet = new TFSet(fPlat);
  RegisterComponent([] {
    delete FSet;
    FSet = nullptr;
  });
  RunHandler([] { FSet->FormCreate(); });
}

// The bank directory fSprBnk.
void CreateBankDirectory() {}

// fSprBnk->RkcPath = FSet->GetSetValuePath("RKCPATH"), once both exist.
void PassRkcPath() {}

// The register filter dialog fFilter (its create handler opens sprdeb.DBF).
void CreateRegisterFilter() {}

// The payment ordinance report QRPlOrd.
void CreateOrdinanceReport() {}

void StartUp(bool splash) {
  if (splash) {
    fTitle = new TfTitle();
    fTitle->show();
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
