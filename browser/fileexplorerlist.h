#pragma once

#include <QListWidget>

// The browser list: small pictures with captions, laid out in columns.
class FileExplorerList : public QListWidget
{
    Q_OBJECT

public:
    explicit FileExplorerList(QWidget *parent = nullptr);
};
