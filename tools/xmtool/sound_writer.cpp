/*
 * Writes 16-bit stereo frames as WAV, FLAC or raw PCM behind one SoundWriter interface.
 * OpenSoundWriter picks the writer from the name and wraps the two file formats in a
 * PartFileWriter, which passes the calls on and renames the file at the end. A caller writes
 * blocks in order, then calls Finish once; the file writers give up their handle there, so no
 * Write may follow. A failed call returns false and leaves its reason in error_. Destroying a file
 * writer without Finish discards the part file.
 */
#include "tools/xmtool/sound_writer.h"

#include "tools/xmtool/wav_header.h"

#include <FLAC/stream_encoder.h>

#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

// Ignores case, and the name must be longer than the suffix: "A.WAV" matches ".wav", the bare name
// ".wav" does not.
bool EndsWith(const std::string& name, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return name.size() > n && strcasecmp(name.c_str() + name.size() - n, suffix) == 0;
}

// Writes the frames as little-endian 16-bit samples, left first: as they are on a
// little-endian host, byte-swapped through `scratch` on another.
bool WriteLittle(std::FILE* file, const int16_t* interleaved, int32_t count,
                 std::vector<uint8_t>& scratch) {
    // A frame is 4 bytes: two channels of two bytes each.
    const size_t bytes = static_cast<size_t>(count) * 4;
    if constexpr (std::endian::native == std::endian::little)
        return std::fwrite(interleaved, 1, bytes, file) == bytes;
    scratch.resize(bytes);
    for (size_t k = 0; k < 2 * static_cast<size_t>(count); ++k) {
        const auto v = static_cast<uint16_t>(interleaved[k]);
        // Low byte first: 0x1234 is stored as 0x34, 0x12.
        scratch[2 * k] = static_cast<uint8_t>(v);
        scratch[2 * k + 1] = static_cast<uint8_t>(v >> 8);
    }
    return std::fwrite(scratch.data(), 1, bytes, file) == bytes;
}

// Large stdio buffers: a render writes megabytes, and each write is a system call.
constexpr size_t kFileBuffer = 1 << 20;

// Owns the file and writes its header twice: Start puts one with a zero count ahead of the samples
// to hold the space, and Finish overwrites it with the real count. The kind of header is therefore
// fixed on opening, as a longer one would run over the first samples.
class WavWriter : public SoundWriter {
public:
    WavWriter(std::FILE* file, int32_t rate, bool longHeader)
        : file_(file), rate_(rate), longHeader_(longHeader) {}
    ~WavWriter() override {
        if (file_)
            std::fclose(file_);
    }
    bool Start() { return WriteHeader(); }
    bool Write(const int16_t* interleaved, int32_t count) override {
        if (!WriteLittle(file_, interleaved, count, bytes_))
            return Failed();
        frames_ += static_cast<uint64_t>(count);
        return true;
    }
    bool Finish() override {
        // The 32-bit size must hold 36 header bytes and 4 bytes a frame, so 1073741814 frames is
        // the most a short header can describe. The file stays open on this return and the
        // destructor closes it.
        if (!longHeader_ && frames_ * 4 + 36 > 0xFFFFFFFFu) {
            error_ = "the sound passed 4 GiB without room for an RF64 header";
            return false;
        }
        // Samples are flushed before the header that counts them. The close runs even after a
        // failure, and its own result counts because buffered bytes can still fail there; clearing
        // file_ keeps the destructor from closing it twice.
        bool ok = std::fflush(file_) == 0 && WriteHeader();
        ok = std::fclose(file_) == 0 && ok;
        file_ = nullptr;
        return ok || Failed();
    }

private:
    bool WriteHeader() {
        if (std::fseek(file_, 0, SEEK_SET) != 0)
            return Failed();
        bool ok;
        if (longHeader_) {
            const auto h = LongWavHeader(rate_, frames_);
            ok = std::fwrite(h.data(), 1, h.size(), file_) == h.size();
        } else {
            const auto h = WavHeader(rate_, frames_);
            ok = std::fwrite(h.data(), 1, h.size(), file_) == h.size();
        }
        // Going back to the end lets the next Write append after the header or the samples already
        // there.
        return (ok && std::fseek(file_, 0, SEEK_END) == 0) || Failed();
    }
    bool Failed() {
        // Keeps the first reason, and falls back to a general I/O error when errno says nothing.
        if (error_.empty())
            error_ = std::strerror(errno ? errno : EIO);
        return false;
    }
    std::FILE* file_;
    int32_t rate_;
    bool longHeader_;
    uint64_t frames_ = 0;
    std::vector<uint8_t> bytes_;
};

// Owns the encoder, which opens and closes the output file itself. It is deleted in Finish, or in
// the destructor when Finish was not reached.
class FlacWriter : public SoundWriter {
public:
    explicit FlacWriter(FLAC__StreamEncoder* encoder) : encoder_(encoder) {}
    ~FlacWriter() override {
        if (encoder_)
            FLAC__stream_encoder_delete(encoder_);
    }
    bool Write(const int16_t* interleaved, int32_t count) override {
        // The encoder takes 32-bit samples even for 16-bit sound, so each block is widened first.
        // It is given the count in frames, though the buffer holds twice as many values.
        samples_.assign(interleaved, interleaved + 2 * static_cast<size_t>(count));
        if (!FLAC__stream_encoder_process_interleaved(encoder_, samples_.data(),
                                                      static_cast<uint32_t>(count))) {
            error_ = State();
            return false;
        }
        return true;
    }
    bool Finish() override {
        const bool ok = FLAC__stream_encoder_finish(encoder_);
        // The state has to be read before the encoder is deleted.
        if (!ok)
            error_ = State();
        FLAC__stream_encoder_delete(encoder_);
        encoder_ = nullptr;
        return ok;
    }

private:
    std::string State() const {
        const FLAC__StreamEncoderState state = FLAC__stream_encoder_get_state(encoder_);
        // For these two states errno can tell more, such as a full disk; the others are described
        // by the library's own text.
        if (state == FLAC__STREAM_ENCODER_IO_ERROR || state == FLAC__STREAM_ENCODER_CLIENT_ERROR)
            return std::strerror(errno ? errno : EIO);
        return FLAC__StreamEncoderStateString[state];
    }
    FLAC__StreamEncoder* encoder_;
    std::vector<FLAC__int32> samples_;
};

// Sends bare samples with no header, so the rate is not recorded. Standard output is flushed at
// the end but left open, as this class did not open it.
class RawWriter : public SoundWriter {
public:
    bool Write(const int16_t* interleaved, int32_t count) override {
        if (!WriteLittle(stdout, interleaved, count, bytes_)) {
            error_ = std::strerror(errno ? errno : EIO);
            return false;
        }
        return true;
    }
    bool Finish() override {
        if (std::fflush(stdout) != 0) {
            error_ = std::strerror(errno ? errno : EIO);
            return false;
        }
        return true;
    }

private:
    std::vector<uint8_t> bytes_;
};

// A file written under "NAME.part" and given its name once complete: a render that fails or is
// killed part way leaves nothing that looks finished (and no older file of that name is lost).
class PartFileWriter : public SoundWriter {
public:
    PartFileWriter(std::unique_ptr<SoundWriter> writer, std::string partName, std::string name)
        : writer_(std::move(writer)), partName_(std::move(partName)), name_(std::move(name)) {}
    ~PartFileWriter() override {
        if (writer_) {
            // The inner writer goes first so that its file is closed before it is removed.
            writer_.reset();
            std::remove(partName_.c_str());
        }
    }
    bool Write(const int16_t* interleaved, int32_t count) override {
        if (writer_->Write(interleaved, count))
            return true;
        error_ = writer_->Error();
        failed_ = true;
        return false;
    }
    bool Finish() override {
        // A file that missed some frames is not given its name even when it closes well.
        const bool finished = writer_->Finish() && !failed_;
        // A reason kept from a failed Write stays; otherwise the inner writer's is copied before
        // the reset destroys it.
        if (error_.empty())
            error_ = writer_->Error();
        writer_.reset();
        // The file is closed by now, and the rename replaces an older file of that name in one
        // step.
        if (finished && std::rename(partName_.c_str(), name_.c_str()) == 0)
            return true;
        // errno is read before the remove below can change it.
        if (finished)
            error_ = std::strerror(errno);
        std::remove(partName_.c_str());
        return false;
    }

private:
    std::unique_ptr<SoundWriter> writer_; // null once finished
    std::string partName_, name_;
    bool failed_ = false;
};

std::unique_ptr<SoundWriter> OpenFileWriter(SoundFormat format, const std::string& name,
                                            int32_t rate, uint64_t maxFrames, std::string& error) {
    switch (format) {
    case SoundFormat::Wav: {
        std::FILE* file = std::fopen(name.c_str(), "wb");
        if (!file) {
            error = std::strerror(errno);
            return nullptr;
        }
        // A stream's buffer has to be set before anything is written to it, so this comes ahead of
        // Start.
        std::setvbuf(file, nullptr, _IOFBF, kFileBuffer);
        // The most frames expected decide the header: 1000000000 frames make 4000000036 bytes and
        // fit a short one, 1100000000 make 4400000036 and need the long one.
        auto writer = std::make_unique<WavWriter>(file, rate, maxFrames * 4 + 36 > 0xFFFFFFFFu);
        if (!writer->Start()) {
            error = writer->Error();
            return nullptr;
        }
        return writer;
    }
    case SoundFormat::Flac: {
        FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
        if (!encoder) {
            error = "out of memory";
            return nullptr;
        }
        // The writer takes the encoder over at once, so an early return below deletes it. The
        // settings must all be made before the init call.
        auto writer = std::make_unique<FlacWriter>(encoder);
        FLAC__stream_encoder_set_channels(encoder, 2);
        FLAC__stream_encoder_set_bits_per_sample(encoder, 16);
        FLAC__stream_encoder_set_sample_rate(encoder, static_cast<uint32_t>(rate));
        FLAC__stream_encoder_set_compression_level(encoder, 5);
        // Cleared so that a value found after a failed init comes from that call; zero then means
        // no system error was reported.
        errno = 0;
        if (FLAC__stream_encoder_init_file(encoder, name.c_str(), nullptr, nullptr) !=
            FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
            error = errno ? std::strerror(errno) : "the FLAC encoder refused its settings";
            return nullptr;
        }
        return writer;
    }
    default:
        return nullptr;
    }
}

} // namespace

SoundFormat SoundFormatOf(const std::string& name) {
    if (name == "-")
        return SoundFormat::Raw;
    if (EndsWith(name, ".wav"))
        return SoundFormat::Wav;
    if (EndsWith(name, ".flac"))
        return SoundFormat::Flac;
    return SoundFormat::None;
}

// Every format but FLAC, Raw and None included, gets ".wav".
const char* SoundFormatExtension(SoundFormat format) {
    return format == SoundFormat::Flac ? ".flac" : ".wav";
}

std::unique_ptr<SoundWriter> OpenSoundWriter(const std::string& name, int32_t rate,
                                             uint64_t maxFrames, std::string& error) {
    switch (SoundFormatOf(name)) {
    case SoundFormat::None:
        error = "cannot tell the format from the name: end it in .wav or .flac, or give - for "
                "raw 16-bit stereo PCM on standard output";
        return nullptr;
    case SoundFormat::Raw:
        if (isatty(STDOUT_FILENO)) {
            error = "standard output is a terminal: send raw sound to a pipe or a file";
            return nullptr;
        }
        std::setvbuf(stdout, nullptr, _IOFBF, kFileBuffer);
        return std::make_unique<RawWriter>();
    case SoundFormat::Wav:
    case SoundFormat::Flac: {
        // The part file lies beside the final one, so the rename stays within a directory.
        const std::string partName = name + ".part";
        std::unique_ptr<SoundWriter> writer =
            OpenFileWriter(SoundFormatOf(name), partName, rate, maxFrames, error);
        if (!writer) {
            // Opening can fail after the file was created, for instance when the header cannot be
            // written, so the leftover is removed.
            std::remove(partName.c_str());
            return nullptr;
        }
        return std::make_unique<PartFileWriter>(std::move(writer), partName, name);
    }
    }
    return nullptr;
}
