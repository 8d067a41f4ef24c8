// The main frame's library: the program's one model of the user's books,
// with the title lookup the reader session's document manager is lent and
// the dictionaries its reader controllers look words up in. Its
// folders are scanned when first asked for. Made with the frame's children
// on the user-interface thread; it outlives the views and the reader host.
#pragma once

#include <memory>

namespace quil {

class BookTitleLibrary;
class DictionaryShelf;
class GlobalParameterFile;
class LibraryDictionaries;
class LibraryModel;
class LibraryTitles;

class FrameLibrary {
public:
    FrameLibrary();
    ~FrameLibrary();
    FrameLibrary(const FrameLibrary&) = delete;
    FrameLibrary& operator=(const FrameLibrary&) = delete;

    LibraryModel& model() const { return *m_model; }
    BookTitleLibrary& titles() const;
    DictionaryShelf& dictionaries() const;
    // The program's open global parameter file (null when it cannot be
    // opened): the reading session shares it.
    GlobalParameterFile* parameters() const { return m_reading_lists.get(); }

private:
    std::unique_ptr<GlobalParameterFile> m_reading_lists;
    std::unique_ptr<LibraryModel> m_model;
    std::unique_ptr<LibraryTitles> m_titles;
    std::unique_ptr<LibraryDictionaries> m_dictionaries;
};

} // namespace quil
