#include "app/browsedirectorydialog.h"

BrowseDirectoryDialog::BrowseDirectoryDialog(QWidget *parent)
    : QDialog(parent)
{
}
