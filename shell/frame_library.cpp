// The main frame's library model, its title lookup and its dictionaries.
#include "shell/frame_library.h"

#include "bookfile/annotation_store.h"
#include "core/program/program_folders.h"
#include "services/library_dictionaries.h"
#include "services/library_model.h"
#include "services/library_titles.h"

namespace quil {

FrameLibrary::FrameLibrary()
    : m_model(std::make_unique<LibraryModel>(nullptr))
{
    // Scans keep their records in the reader's data folder, as the
    // session's documents do.
    String data_folder;
    app_data_folder(data_folder);
    // The reading lists live in the global parameter file of the data
    // folder; without it the library has none (open answers true on failure).
    m_reading_lists = std::make_unique<GlobalParameterFile>();
    if (m_reading_lists->open_default(&data_folder, false))
        m_reading_lists.reset();
    m_model->bind(m_reading_lists.get(), data_folder);
    m_titles = std::make_unique<LibraryTitles>(*m_model);
    m_dictionaries = std::make_unique<LibraryDictionaries>(*m_model);
}

FrameLibrary::~FrameLibrary() = default;

BookTitleLibrary& FrameLibrary::titles() const
{
    return *m_titles;
}

DictionaryShelf& FrameLibrary::dictionaries() const
{
    return *m_dictionaries;
}

} // namespace quil
