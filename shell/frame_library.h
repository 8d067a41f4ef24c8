// The main frame's library: the program's one model of the user's books,
// with the title lookup the reader session's document manager is lent. Its
// folders are scanned when first asked for. Made with the frame's children
// on the user-interface thread; it outlives the views and the reader host.
#pragma once

#include <memory>

namespace quil {

class BookTitleLibrary;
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

private:
    std::unique_ptr<LibraryModel> m_model;
    std::unique_ptr<LibraryTitles> m_titles;
};

} // namespace quil
