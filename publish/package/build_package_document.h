// BuildPackageDocument: the package document the publisher builds a book
// from. It owns the package's build process and shows the files the build
// generates as if they were manifest items, through the three manifest
// operations every walk of the package goes through.
#pragma once

#include <cstdint>

#include "publish/package/build_process.h"
#include "publish/package/package_document.h"

namespace quil {

class ProgressTask;

class BuildPackageDocument : public PackageDocument {
public:
    [[nodiscard]] bool load(const String& path);
    [[nodiscard]] bool run_build(bool clean, ProgressTask* task);
    bool stylesheets_verified() const { return m_build.stylesheets_verified(); }
    // Builds only what the two targets need, for another package document.
    [[nodiscard]] bool load_for_targets(const String& path, PackageDocument& package,
        const String& first_target, const String& second_target, bool clean);

    bool get_manifest_item(int32_t index, String& id, String& href, String& media_type) override;
    bool find_manifest_item(const String& id, String& href, String& media_type) override;
    uint32_t list_media_items() override;

    BuildProcess& build() { return m_build; }

private:
    uint32_t package_media_count();

    BuildProcess m_build;
    int32_t m_package_media = -1;
};

} // namespace quil
