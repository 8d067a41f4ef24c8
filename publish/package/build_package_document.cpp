// The build package document: the package with its build's products.
#include "publish/package/build_package_document.h"

namespace quil {

bool BuildPackageDocument::load(const String& path)
{
    if (!PackageDocument::load(path))
        return false;
    PackagePathSet paths;
    if (!m_build.load(*this, paths, path) || !m_build.collect_files())
        return false;
    // After the build is known, so that spine entries may name its files.
    if (!verify_spine())
        return false;
    add_missing_spine_refs();
    m_package_media = -1;
    return true;
}

bool BuildPackageDocument::run_build(bool clean, ProgressTask* task)
{
    if (clean)
        m_build.clean();
    m_build.set_progress(task);
    bool built = m_build.run();
    m_build.set_progress(nullptr);
    return built;
}

bool BuildPackageDocument::load_for_targets(const String& path, PackageDocument& package,
    const String& first_target, const String& second_target, bool clean)
{
    // The targets narrow nothing yet: every step the package names is
    // collected, and the run makes what is out of date.
    (void)first_target;
    (void)second_target;
    PackagePathSet paths;
    if (!m_build.load(package, paths, path) || !m_build.collect_files())
        return false;
    m_package_media = -1;
    if (clean)
        m_build.clean();
    return m_build.run();
}

uint32_t BuildPackageDocument::package_media_count()
{
    if (m_package_media < 0)
        m_package_media = int32_t(PackageDocument::list_media_items());
    return uint32_t(m_package_media);
}

bool BuildPackageDocument::get_manifest_item(
    int32_t index, String& id, String& href, String& media_type)
{
    if (index < 0)
        return false;
    uint32_t own = package_media_count();
    if (uint32_t(index) < own) {
        if (!PackageDocument::get_manifest_item(index, id, href, media_type))
            return false;
        // A generated file of the same id stands in the item's place.
        String path, type;
        if (m_build.find_product(id, path, type)) {
            href = path;
            media_type = type;
        }
        return true;
    }
    return m_build.product_at(uint32_t(index) - own, id, href, media_type);
}

bool BuildPackageDocument::find_manifest_item(const String& id, String& href, String& media_type)
{
    if (m_build.find_product(id, href, media_type))
        return true;
    return PackageDocument::find_manifest_item(id, href, media_type);
}

uint32_t BuildPackageDocument::list_media_items()
{
    return package_media_count() + m_build.product_count();
}

} // namespace quil
