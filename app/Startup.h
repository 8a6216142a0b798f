// The program's start-up and shutdown: the global instances created in
// their fixed order, each create handler's error shown by the standard
// error box with start-up going on, and the components freed at exit in
// the reverse order of their creation.
//
//   step  what
//   1     the application: Qt's own texts in Russian (InstallQtTranslations)
//   2-4   splash fTitle shown, repainted, ShowProgress
//   5     dm (dmCreate: SET.DBF and the four tax code lists)
//   6     fPlat, the main window (FormCreate: date format, PLORDER.DBF, plat.dbf)
//   7     qrPlatForm, fKli, FSet, fSprBnk
//   8     fSprBnk->RkcPath = FSet->GetSetValuePath("RKCPATH")
//   9     fFilter
//   10    QRPlOrd
//   11    splash freed
//   12    the message loop, until the main window closes
#pragma once

#include <functional>

namespace orvex {

// Qt's own texts (the buttons of message boxes, the file and print dialogs,
// the edit menus of line edits) in Russian like the program's own: qtbase_ru
// from Qt's translations folder, installed once. False when that file is
// missing; those texts then stay English and nothing else changes.
bool InstallQtTranslations();

// Part of step 1: the application's name and the caption of its message
// boxes. No display name is given to Qt: Qt would append it to the title
// of every window ("<caption> — <display name>").
void NameApplication();

// Steps 2 to 11 (the application object exists). splash: show the splash
// window (off for tests that need no animation).
void StartUp(bool splash = true);
// Frees every component StartUp made, last made first.
void ShutDown();
// A component the application frees at exit (FPlOrder and the like register
// themselves when they are made on demand).
void RegisterComponent(std::function<void()> free);

// The creation steps, one per instance (StartUp calls them in order).
void CreateDataModule();
void CreateRegisterWindow();
void CreatePlatReport();
void CreateClientDirectory();
void CreateSettingsWindow();
void CreateBankDirectory();
void PassRkcPath();
void CreateRegisterFilter();
void CreateOrdinanceReport();

}  // namespace orvex
