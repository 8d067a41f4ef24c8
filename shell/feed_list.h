// A news feed as the list the RSS feeds view shows: the items of an RSS
// (0.9x, 2.0, the RDF form of 1.0) or Atom document, each with its title,
// description, link and publishing date, written as a list document of the
// content list (items "Item"). The feed is outside input: it is parsed by
// the markup parser's limits, every text is escaped as it is written, and a
// document that is no feed writes nothing. Any thread.
//
//     if (write_feed_list(downloaded, list_file)) list.load_xml(list_file, u"Item");
#pragma once

#include "core/text/string.h"

#include <string>

namespace quil {

// The items of the feed file as a list document (root "Items", an "Item"
// per feed item with "title", "description", "link" and "pubDate") written
// to list_file; false when the file is no RSS or Atom document or nothing
// can be written.
bool write_feed_list(const String& feed_file, const String& list_file);
// The list document's UTF-8 text; false when the file is no feed.
bool feed_list_document(const String& feed_file, std::string& out);

} // namespace quil
