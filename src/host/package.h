// The package appended to a saver's program file: its tail block and its pieces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/saver_context.h"

namespace velora::host {

// The tail block: the marker, the package name, "**", then a zip archive to the end of
// the program file, all within the last kPackageWindow bytes.
inline constexpr std::string_view kPackageMarker = "#velora#";
inline constexpr std::string_view kPackageSeparator = "**";
inline constexpr std::uint64_t kPackageWindow = 150000;

// The folder under the temporary folder that holds the package folder of every run.
inline constexpr std::string_view kRunsFolderName = "Velora";
// The instance lock that a run holds for as long as its package folder is in use: this
// prefix and the folder's name.
inline constexpr std::string_view kRunLockPrefix = "velora-run-";

// Module start-up: the package folder of this run and the system folder; creates the
// "tmp" folder. The package folder is the run's own, "<temp>Velora/<id>/", named after
// the process id (with "-n" added while that name's lock is still taken), and held by the
// run's lock, so that copies running side by side (one per monitor of a daemon) share
// nothing. Both stay empty when the platform has no temporary folder of ours, or no
// run lock can be taken.
void PreparePackageFolder(SaverContext& context);

// Removes the package folders of runs that ended without removing their own (killed,
// their session gone): those whose run lock nobody holds. A live run's folder, and any
// folder when the system cannot tell (its locks hold nothing), is left alone.
void RemoveDeadRunFolders(SaverContext& context);

// Whether a folder name under the runs folder is one that PreparePackageFolder makes.
bool IsRunFolderName(std::string_view name);

// Looks for the tail block in the program file. When found: sets PackageFound,
// StandAloneShow and the package name, unpacks the archive into the package folder and
// points the settings file there, keeping the program file open for stored pieces.
// A malformed tail block (no "**", an unusable name, an archive that cannot be read)
// is treated as no package: the saver runs unpackaged.
void FindAndUnpackPackage(SaverContext& context);

// Copies one stored piece out of the program file: a plain file to `target`, or a zip
// archive unpacked into `dest_folder` (the package folder when empty). Pieces whose
// positions are missing, not increasing, or beyond the file are skipped.
void ExtractPiece(SaverContext& context, std::string_view piece_key, std::string_view target,
                  std::string_view dest_folder);

// Rewrites `entry` to its place in the package folder, extracting it when it is not
// there yet; answers whether the file exists.
bool FetchPackagedFile(SaverContext& context, std::string& entry, std::string_view piece_key);

// Unpacks a "(Resource) " or "(External) " support file into the package folder.
void ExtractSupportFile(SaverContext& context, std::string_view entry);

// Unpacks every file of an archive into a folder (the package folder when empty).
bool UnzipArchive(SaverContext& context, std::string_view archive_path,
                  std::string_view dest_folder);

// Deletes the files of the package folder and its "tmp" folder; false when one could not
// be deleted (on Windows, a file that is still open).
bool EmptyPackageFolder(SaverContext& context);

// Module shutdown: empties the package folder and removes it with its "tmp" folder, then
// releases the run's lock. False when a file could not be deleted.
bool RemovePackageFolder(SaverContext& context);

// The name under which a piece may land in the package folder: its bare file name, or
// "" when it could leave the folder (empty, "." or "..").
std::string SafePieceName(std::string_view name);

}  // namespace velora::host
