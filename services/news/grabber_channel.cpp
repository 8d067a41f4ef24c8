// A grabber channel's reset.
#include "services/news/grabber_channel.h"

#include "services/web_connector.h"

namespace quil {

GrabberChannel::GrabberChannel()
    : user_agent(WEB_USER_AGENT)
{
    pages.reserve(6);
    pages.emplace_back();
    pages[0].document = std::make_unique<MarkupDocument>();
}

// item_id, item_folder, requested and user_agent keep their old values here; start_item() sets
// item_id right after the reset, and the folder and requested bytes once the script has loaded.
void GrabberChannel::reset()
{
    pages.clear();
    pages.emplace_back();
    pages[0].document = std::make_unique<MarkupDocument>();
    interpreted = false;
    built = false;
    script.reset();
    script.status().clear();
    link_table.clear();
    last_links.reset(25);
    jobs_made = 0;
    failed_jobs.clear();
}

} // namespace quil
