#pragma once
// Names in a destination folder: the folder and file names taken from a request, the hidden
// temporary name a copy is written under, the test for an earlier copy of a file, the next free
// final name, and the move of a proven copy to its final name. Nothing here replaces an existing
// file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"
#include "file_ops/file_io.h"

namespace melvora::file_ops {

// `s` without the Unicode white space at its ends; an ill-formed sequence counts as no blank.
std::string_view trim_white_space(std::string_view s);

// A list name becomes one path component in the destination folder; a name that would reach
// elsewhere ("../x", "a/b", "..") is refused instead of followed.
bool usable_file_name(const std::string& name);

// Folder-name sanitiser for customer, title and card names: blanks at the ends and trailing dots
// dropped, characters other systems refuse replaced by "_", reserved device names ("CON",
// "COM1.x") given a "_" so they stay plain folders.
std::string sanitize_name(std::string_view name);

// How much of a file's head and of its tail the earlier-copy test compares.
inline constexpr uint64_t kPresenceWindow = 64 * 1024;

// A hidden, not yet existing-looking name in `folder` for writing `name` before it is proven:
// ".{name}.{16 hex digits}.melvora-part". Such names are never taken for an earlier copy or a
// free final name.
std::string temporary_path(const std::string& folder, std::string_view name);

// True for exactly the names temporary_path makes (a non-empty name, 16 lower-case hex digits).
bool is_leftover_part_name(std::string_view file_name);

// A part file changed more recently than this may belong to a transfer still running somewhere
// the lock does not reach (another machine on a shared destination): a verified copy can wait
// unchanged through its read-back and its batch for a good while, so this is generous.
inline constexpr int64_t kLeftoverMinAgeSeconds = 3600;

// Removes the hidden partial copies that interrupted runs left in `folder`: regular files named
// by temporary_path that no writer holds locked and that nobody changed for
// kLeftoverMinAgeSeconds. Nothing else is touched. Answers how many went.
size_t remove_leftover_parts(FileIo& io, const std::string& folder);

// Whether `folder` already holds this file under `name` or a numbered variant of it ("{stem}_2",
// "_3", … up to the first gap): same size, same first and last kPresenceWindow bytes; with
// `by_digest` (the user asked for verification) also the same content digest over the whole
// file, read from the device.
bool already_present(FileIo& io, const std::string& folder, const std::string& name,
                     uint64_t expected_size, const std::string& source_path,
                     bool by_digest = false);

// `name` in `folder`, or its first numbered variant that nothing occupies.
std::string unique_destination(FileIo& io, const std::string& folder, const std::string& name);

// Moves a proven temporary file to `wanted` without replacing anything; when that name was taken
// in the meantime, to the next free name. Answers the final path.
Result<std::string> place_file(FileIo& io, const std::string& temp, const std::string& wanted,
                               const std::string& folder, const std::string& name);

}  // namespace melvora::file_ops
