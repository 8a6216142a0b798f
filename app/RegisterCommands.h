// The register window's two maintenance commands with their progress
// windows: re-indexing plat.dbf and importing an old register table. The
// register window asks its questions and chooses the file; these run the
// work on dm's record sets, keep the register's grid detached meanwhile, and
// show the closing message through the dialog service.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

namespace orvex {

// Texts of the commands.
inline const QString kReindexQuestion = QStringLiteral(
    "!ВНИМАНИЕ!\r\nУбедитесь, что программа запущена только у вас.\r\nВ противном случае, индексирование не "
    "будет выполнено.\r\n\r\nНачать индексирование?");
inline const QString kReindexDone = QStringLiteral("Индексирование завершено.");
inline const QString kReindexRefused =
    QStringLiteral("Индексирование не проведено. У кого-то запущена программа.");

// Rebuilds the tags of plat.dbf (dm->hdsPlat) under exclusive use, showing a
// progress window over parent, then "Индексирование завершено." or, when the
// table could not be had for exclusive use, the refusal. The register is
// open shared on its last order afterwards either way.
void ReindexRegisterWithProgress(QWidget* parent);

// Imports the old register table fileName into dm->hdsPlat through
// dm->hdsImport, with a progress window that can stop the import between
// records, then shows how many orders were copied. A table of another
// layout, and any error while copying, goes to the error box (the orders
// copied until then stay).
void ImportRegisterWithProgress(QWidget* parent, const QString& fileName);

// The import's open dialog: title, filter in the designer's notation
// ("caption|patterns|caption|patterns...", the first one chosen) and the
// starting directory. The chosen file's full name; empty when cancelled.
QString ChooseFileToOpen(QWidget* parent, const QString& title, const QString& designerFilter,
                         const QString& initialDir);

// What the open dialog is given, for a stand-in.
struct TFileChoice {
  QString title;
  QStringList nameFilters;  // Qt's notation: "Базы данных (*.dbf)"
  QString initialDir;
};
// Replaces the open dialog (tests); an empty function restores it.
void SetFileChooser(std::function<QString(const TFileChoice&)> chooser);

// The designer's filter as Qt name filters.
QStringList QtNameFilters(const QString& designerFilter);

// The closing messages of the import.
QString ImportDoneText(int count);
QString ImportCancelledText(int count);

}  // namespace orvex
