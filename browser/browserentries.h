#pragma once

#include "platform/directorylist.h"

#include <QString>

#include <optional>
#include <vector>

// What the browser list shows for a directory's entries.
namespace browserentries {

// Pictures of il_FileIcons. The folder picture is the only mark of a folder:
// the handlers tell folders from files by it.
enum Image { FileImage = 0, FolderImage = 1, PackageImage = 2 };

struct BrowserEntry
{
    QString caption;
    int image = FileImage;

    bool isFolder() const { return image == FolderImage; }
    friend bool operator==(const BrowserEntry &, const BrowserEntry &) = default;
};

// From the last dot to the end, dot included, with A-Z lower-cased; empty
// for a name without a dot.
QString extensionOf(const QString &name);

// A folder becomes "[name]" with the folder picture; a file keeps its name,
// with the package picture for .unr .umx .uax .u .utx. Nothing for the
// folder "." nor for a compressed ".uz" file.
std::optional<BrowserEntry> entryFor(const platform::DirectoryEntry &entry);

// The entries shown for a directory's enumeration, in the list's order
// (platform::compareText by caption), sorted once.
std::vector<BrowserEntry> listing(const std::vector<platform::DirectoryEntry> &found);

} // namespace browserentries
