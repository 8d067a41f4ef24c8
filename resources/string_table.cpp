// The string table. Entries stay sorted by identifier; later parts of the
// program add their texts here.
#include "resources/string_table.h"

#include <algorithm>
#include <iterator>

namespace quil {

namespace {

// Holds the user texts in one constant array and answers three questions about it: the text of an
// identifier, whether a block of 16 identifiers has any text, and the whole list. The first two
// use a binary search, so an entry out of order could make texts that are present go unfound.
// Identifiers have gaps, and two may share a text, as 5005 and 5085 do with "Back". Marks such as
// %1 or ###text### come back unfilled, so replacing them is left to the caller.
const StringTableEntry TABLE[] = {
    {5002, u"Add Bookmark"},
    {5004, u"Autoscroll"},
    {5005, u"Back"},
    {5007, u"Cancel"},
    {5008, u"Delete"},
    {5011, u"Edit"},
    {5012, u"OK"},
    {5017, u"Confirmation"},
    {5018, u"Error"},
    {5019, u"Information"},
    {5020, u"eBookstore"},
    {5021,
        u"This audio file is not available here. You can download it from your virtual library on "
        u"the Quillstone web site:"},
    {5023, u"Bad version number"},
    {5025, u"File corrupted"},
    {5026, u"Error while creating the playlist"},
    {5028, u"Could not open: %1%2"},
    {5029, u"Not enough memory. Cannot display the image in full-screen mode."},
    {5032,
        u"This book needs a newer version of Quillstone Reader. Download the latest version "
        u"from the Quillstone web site to read it."},
    {5034, u"Not enough memory"},
    {5035, u"File not found"},
    {5037, u"Error while parsing script"},
    {5038, u"Music Player not found"},
    {5041, u"Record size not supported"},
    {5042,
        u"The information you're looking for is in the book '%1'. Please install it, and check "
        u"that you can open it successfully from your library."},
    {5043, u"Find next"},
    {5044, u"First page"},
    {5045, u"Reset"},
    {5046, u"Submit"},
    {5060, u"Search string:"},
    {5062, u"Last page"},
    {5082, u"Add annotation"},
    {5084, u"Highlight"},
    {5085, u"Back"},
    {5086, u"Copy"},
    {5087, u"Delete highlight"},
    {5088, u"Image mode"},
    {5089, u"Modify"},
    {5090, u"Lookup"},
    {5092, u"Add link"},
    {5093, u"Set link target"},
    {5096, u"Do you have a monolingual dictionary ?!"},
    {5097, u"Do you have a translation dictionary?"},
    {5098, u"manual search"},
    {5102, u"no matching entry"},
    {5106, u"Please wait while loading from memory card"},
    {5110, u"Sorry, can't help."},
    {5112, u"Spell correction:"},
    {5113, u"TwinSeeker list:"},
    {5114, u"The word has been added to your list"},
    {5115, u"This word is already in your list"},
    {5118, u"Open"},
    {5119, u"Page number"},
    {5133, u"Options"},
    {5137, u"The item has been successfully added to the list."},
    {5138, u"The drug has been added to the prescription."},
    {5140, u"Do you really wish to delete this page ?"},
    {5142, u"All files"},
    {5143, u"HTML files"},
    {5144, u"PRC files"},
    {5145, u"TXT files"},
    {5148,
        u"Now go to the target position, within this eBook or in another one. Then select a "
        u"section of text and choose 'Set link target' in the popup menu."},
    {5149, u"More"},
    {5150, u"https://www.quillstone.example/handheld/"},
    {5152, u"eAudio"},
    {5153, u"eBooks"},
    {5154, u"eDocs"},
    {5155, u"eNews"},
    {5156, u"All"},
    {5169, u"Go to page"},
    {5170, u"Enter a page number:"},
    {5171, u"Go to"},
    {5175, u"Match case"},
    {5199, u"Fullscreen"},
    {5200, u"Table of contents"},
    {5206, u"Forward"},
    {5224, u"Remove bookmark"},
    {5232, u"This word list is read-only"},
    {5259, u"There is no annotation, select Tools->Add Bookmark to bookmark the current page."},
    {5261, u"<html><body>"},
    {5262, u"<br/>&nbsp;<br/>"},
    {5263, u"&nbsp;<br/><p>There are no interactions.</p><br/>"},
    {5267, u"Back to normal display"},
    {5268, u"My library"},
    {5272, u"Author"},
    {5275, u"Filter by"},
    {5276, u"Pause"},
    {5279, u"Next page"},
    {5280, u"Previous page"},
    {5283, u"File"},
    {5284, u"View"},
    {5285, u"Go to"},
    {5286, u"Tools"},
    {5287, u"Help"},
    {5288, u"HTML Files"},
    {5289, u"Quillstone Files"},
    {5290, u"Palm Doc (*.pdb)"},
    {5291, u"Text Files"},
    {5296, u"Exit"},
    {5297, u"Text size"},
    {5298, u"Increase"},
    {5299, u"Decrease"},
    {5300, u"Normal"},
    {5302, u"Whole word"},
    {5303, u"Find first"},
    {5304, u"Find previous"},
    {5305, u"Find last"},
    {5310, u"Browse"},
    {5328, u"Quillstone Reader"},
    {5358, u"Logon"},
    {5377,
        u"<div align=\"center\"><a onclick=\"document.goto_first_page()\">Top</a> - <a "
        u"onclick=\"document.close()\">Close</a></div>"},
    {5378, u"</body></html>"},
    {5379, u"<div align=center height=\"3 pt\"><b>###nb_cart_elem###&nbsp;item(s)</b></div><br/>"},
    {5380, u"&nbsp;<br/><p>This list is empty.</p><br/>"},
    {5381, u"Compute interactions"},
    {5382,
        u"<div align=center height=\"3 pt\"><a "
        u"onclick=\"cart.submit('###cart_name###','###cart_title###')\">###text###</a></div><br/>"},
    {5383,
        u"<a onclick=\"cart.remove('###cart_name###', ###position###)\"><img "
        u"src=\"oeb:qst_iconlib$###iconref###\" align=\"middle\" border=\"0\" "
        u"/></a>&nbsp;###cart_elem_text###<br/>"},
    {5384, u"Delete all"},
    {5385, u"<div align=center><a onclick=\"cart.reset('###cart_name###')\">###text###</a></div>"},
    {5386,
        u"&nbsp;<br/><b>Tip:</b> to delete an item, click on its icon <img "
        u"src=\"oeb:qst_iconlib$###iconref###\" align=\"middle\" border=\"0\" /><br/>"},
    {5387,
        u"<div align=center height=\"3 "
        u"pt\"><b>###nb_interac_elem###&nbsp;interaction(s)</b></div><br/>"},
    {5388, u"<ul>"},
    {5389,
        u"<li><a filepos=\"###HREF###\">&nbsp;###drug1_elem_text### - ###drug2_elem_text### "
        u"</a><br/>"},
    {5390, u"</ul>&nbsp;<br/>"},
    {5391,
        u"<img src=\"oeb:qst_iconlib$###iconref###\" align=\"middle\" border=\"0\" "
        u"/>&nbsp;###drug1_elem_text### (<b>###class1_elem_text###</b>) - ###drug2_elem_text### "
        u"(<b>###class2_elem_text###</b>)<br/>&nbsp;<br/>"},
    {5395, u"Ebook title"},
    {5397, u"Publisher"},
    {5403, u"Abstract"},
    {5410, u"Online Account"},
    {5411, u"Now Reading"},
    {5412, u"My Device List"},
    {5415, u"eNewsstand"},
    {5416, u"RSS feeds"},
    {5418, u"Logout"},
    {5419, u"Start reading"},
    {5420, u"Send to handheld"},
    {5421, u"Update now"},
    {5422, u"Install new device"},
    {5426, u"Updating..."},
    {5427, u"Update successful"},
    {5429, u"Start playing"},
    {5430, u"Convert file..."},
    {5431, u"Layout"},
    {5434, u"Search"},
    {5436, u"This Desktop PC is not in your Reading Device List"},
    {5437, u"Select the folder containing the eBooks you want to add in the library:"},
    {5438, u"Properties"},
    {5440, u"Open URL\u2026"},
    {5441, u"Open eNews File..."},
    {5442, u"Add folder..."},
    {5443, u"Add File..."},
    {5444, u"New Reading List"},
    {5445, u"Add to Library"},
    {5446, u"&Undo"},
    {5447, u"Cu&t"},
    {5448, u"&Paste"},
    {5449, u"Toolbar"},
    {5450, u"Left pane"},
    {5451, u"Preview pane"},
    {5452, u"Bottom"},
    {5453, u"Right"},
    {5454, u"Sources"},
    {5455, u"Paper book aspect ratio"},
    {5456, u"Full width"},
    {5457, u"2 Page display"},
    {5458, u"Annotations pane"},
    {5459, u"Refresh"},
    {5460, u"Get book information"},
    {5461, u"Quil Reader Help"},
    {5462, u"Customer Online Support"},
    {5463, u"Keyboard shortcuts"},
    {5464, u"Hot Tips"},
    {5466, u"Provide Feedback"},
    {5467, u"Check for Quil Reader update"},
    {5468, u"About..."},
    {5469, u"Clear"},
    {5475, u"Newspaper Mode"},
    {5476, u"Edit"},
    {5477, u"Show Annotation Pane"},
    {5497, u"About Quillstone Reader"},
    {5515, u"Add to my eNews Library"},
    {5516, u"Enter the URL of a RSS feed"},
    {5592, u"Stop updating"},
    {5900, u"This page wants to start a program:\n%1\nStart it?"},
    {5901, u"No media player could play these tracks. Open the page where you can get one?"},
    {5902, u"Close"},
    {5903, u"Note"},
};

} // namespace

// Gives the table as a pointer and a length. The count is written without a test, so the caller
// must pass a valid pointer. It counts entries and not bytes: the size of the whole array is
// divided by that of its first entry, which works only where TABLE is visible as an array and not
// as a pointer.
const StringTableEntry* string_table_entries(uint32_t* count)
{
    *count = uint32_t(sizeof TABLE / sizeof TABLE[0]);
    // The array decays to a pointer to its first entry. It stays valid for the whole run and is
    // not the caller's to free.
    return TABLE;
}

// Looks up one identifier in logarithmic time. The pointer returned is to a string literal, so it
// may be kept without copying and must not be freed. Null means that there is no entry, so callers
// must test for it before using the text.
const char16_t* string_table_text(uint32_t id)
{
    // Kept in a variable because it is used twice, as the limit of the search and as the sign that
    // nothing was found.
    auto end = std::end(TABLE);
    // Stops at the first entry whose identifier is not below the one asked for. Were an identifier
    // entered twice, the earlier text would be returned and the later one never reached.
    auto it = std::lower_bound(std::begin(TABLE), end, id,
        [](const StringTableEntry& e, uint32_t key) { return e.id < key; });
    // A search that misses still stops somewhere, so the identifier has to be compared. 5003 stops
    // at 5004 and gives null; anything above 5903, the last identifier, stops at the end, which
    // must be ruled out before the entry is read.
    return it != end && it->id == id ? it->text : nullptr;
}

// Answers for the whole block, so true does not mean that this identifier has a text. For 5003 the
// result is true, because 5002 is in the same block, while string_table_text gives null for it.
bool string_table_block_exists(uint32_t id)
{
    // Integer division drops the remainder, which rounds down to the first identifier of the
    // block. 5003 / 16 is 312, and 312 * 16 is 4992, so the block runs from 4992 to 5007.
    uint32_t first = id / 16 * 16;
    // Searches for the start of the block and not for the identifier itself, so that texts lower
    // in the block count too. For 5006, a search from the identifier would pass over 5002.
    auto it = std::lower_bound(std::begin(TABLE), std::end(TABLE), first,
        [](const StringTableEntry& e, uint32_t key) { return e.id < key; });
    // The entry found is at or above the start of the block, so only the upper limit remains to be
    // tested. 5600 begins a block that ends at 5615; the search stops at 5900, and the answer is
    // false. For identifiers near the top of the 32-bit range first + 16 would wrap round to 0,
    // but the search has then reached the end and the sum is not evaluated.
    return it != std::end(TABLE) && it->id < first + 16;
}

} // namespace quil
