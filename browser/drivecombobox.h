#pragma once

#include "platform/drives.h"

#include <QComboBox>

#include <vector>

// Drop-down list of the machine's drives, each with a picture of its kind.
// It starts on the drive holding the working directory and after that moves
// only when the user picks another drive.
class DriveComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit DriveComboBox(QWidget *parent = nullptr);

    // Shows `drives` and makes the one holding `workingDirectory` current.
    void setDrives(const std::vector<platform::Drive> &drives, const QString &workingDirectory);

    // What choosing the current drive lists: its root, ending with a separator.
    QString currentRoot() const;

signals:
    // The user chose a drive other than the one shown.
    void driveChanged();

private:
    void chosen(int index);

    int m_shown = -1;
};
