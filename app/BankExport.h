// The register's command "Выгрузить в банк (1С)…": the chosen payment orders
// go to a client-bank exchange file. The operator picks the file and its
// code page in a save dialog (the file-type choice: Windows or DOS); the
// result box, through the dialog service, tells how many orders were written
// and why the others were not.
//
// The save dialog is a seam of its own (the dialog service has no file
// dialogs): tests install a chooser that answers without a window.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "payments/ClientBankExchange.h"
#include "platform/db_dataset.h"

namespace orvex {

// What the save dialog gave back; an empty path means the operator cancelled.
struct SaveFileChoice {
  QString path;
  ExchangeEncoding encoding = ExchangeEncoding::Windows;
};

// Asks for the file to write, starting at suggested (a full path).
using SaveFileChooser =
    std::function<SaveFileChoice(QWidget* parent, const QString& caption, const QString& suggested)>;
// Installs chooser (empty: the standard save dialog again).
void SetSaveFileChooser(SaveFileChooser chooser);

// The caption of the save dialog and of the result box.
inline constexpr const char* kBankExportCaption = "Выгрузка в банк (1С)";
// The file name offered first, in folder when it exists.
inline constexpr const char* kBankExportFileName = "1c_to_kl.txt";

// Exports the orders of plat at the bookmarks in selected (in the set's
// order), or the current order when none is selected. folder: where the save
// dialog starts (the settings' folder for files sent to the bank); empty or
// missing: the current directory. Errors of the record set propagate.
void ExportOrdersToBank(QWidget* parent, TDataSet& plat, std::vector<TBookmark> selected,
                        const std::string& folder);

}  // namespace orvex
