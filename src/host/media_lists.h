// The media lists of a saver and the lookup that finds a medium on disk or in the package.
#pragma once

#include <string>
#include <string_view>

#include "host/saver_context.h"

namespace velora::host {

// Fills a media list from its section: every enabled key, as written. Support files
// ("(Resource) ", "(External) ") are unpacked instead of listed.
void BuildMediaList(SaverContext& context, std::string_view section, StringList& list);

// Puts a list into a new random order (reseeding the generator from the clock).
void ShuffleList(SaverContext& context, StringList& list);

// Shuffles the lists whose sequence setting is 2.
void ShuffleSequencedLists(SaverContext& context);

// Whether an entry names a folder (it ends in a path delimiter and is no web address).
bool IsFolderEntry(std::string_view entry);

// Rewrites a media entry in place to the path to use and answers whether it is there
// (a web address always is). Takes the file out of the package when there is one.
bool ResolveMediaPath(SaverContext& context, std::string& entry);

}  // namespace velora::host
