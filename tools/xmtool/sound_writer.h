// Where a render's frames go: a WAV file (RF64 past 4 GiB), a FLAC file, or raw PCM on standard
// output, chosen by the name given ("song.wav", "song.flac", "-").
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class SoundWriter {
public:
    virtual ~SoundWriter() = default;
    // Writes `count` frames of interleaved 16-bit stereo (left, right) in host order, as the
    // player renders them. False on a write error (see Error()).
    virtual bool Write(const int16_t* interleaved, int32_t count) = 0;
    // Completes the file (final sizes, encoder flush) and closes it; false on an error.
    virtual bool Finish() = 0;
    const std::string& Error() const { return error_; }

protected:
    std::string error_;
};

// The format a name asks for, or None when the name says nothing the tools know.
enum class SoundFormat { None, Wav, Flac, Raw };
SoundFormat SoundFormatOf(const std::string& name);
// The file name extension of a file format, with its dot (".wav", ".flac").
const char* SoundFormatExtension(SoundFormat format);

// Opens a writer for `name` at `rate` frames per second. maxFrames bounds the frames that will be
// written (a WAV file reserves room for an RF64 header when they could pass 4 GiB). Null with
// `error` set when the file cannot be created or the name has no known format. A file is written
// as "NAME.part" and renamed to NAME when Finish succeeds; a writer that failed or is dropped
// unfinished removes it.
std::unique_ptr<SoundWriter> OpenSoundWriter(const std::string& name, int32_t rate,
                                             uint64_t maxFrames, std::string& error);
