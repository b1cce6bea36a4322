#pragma once

#include <QComboBox>

// Drop-down list of the machine's drives.
class DriveComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit DriveComboBox(QWidget *parent = nullptr);
};
