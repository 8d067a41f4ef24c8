// The "audio-convert" plugin: publishes an audio item as an Ogg Vorbis file
// of the same name with the extension "ogg", converted within the package's
// audio limits (channels, sample rate, bit rate), or copied unchanged when
// the package allows Ogg pass-through and the input already keeps them.
#pragma once

#include "core/containers/chunk_array.h"
#include "core/text/string.h"
#include "publish/package/build_plugin.h"
#include "publish/package/build_process.h"

namespace quil {

class AudioConvertPlugin : public BuildPlugin {
public:
    bool check(BuildStep& step, ChunkArray<BuildFileEntry>& files) override;
    void prepare(BuildStep& step) override;
    bool run(BuildStep& step) override;
    void set_reporter(BuildReporter* reporter) override { m_reporter = reporter; }

    // The input path is the step's href percent-decoded; the output path is
    // it with its extension replaced by "ogg".
    void output_path(const BuildStep& step, String& input, String& output) const;

private:
    BuildReporter* m_reporter = nullptr;
};

} // namespace quil
