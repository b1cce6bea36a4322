#include "browser/drivecombobox.h"

DriveComboBox::DriveComboBox(QWidget *parent)
    : QComboBox(parent)
{
}
