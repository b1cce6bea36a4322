#pragma once

#include <QDialog>

// Modal folder dialog that the program lets accept only some directories.
class BrowseDirectoryDialog : public QDialog
{
    Q_OBJECT

public:
    explicit BrowseDirectoryDialog(QWidget *parent = nullptr);
};
