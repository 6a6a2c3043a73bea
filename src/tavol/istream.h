// Input object streams. A stream state sits on a standard stream buffer (a plain file, a zip
// entry, or a memory block holding an unpacked payload), reads raw bytes, and unless it is
// opened raw first recognises the object-stream header at the start of the data and attaches
// the registry that the objects of that header version need:
//
//   "rw1\0" / "rw2\0"   24 bytes: magic, flags (1 packed, 2 encrypted), packer (0 vexpack,
//                       1 zlib), reserved, packedSize, unpackedSize (u32 little-endian each);
//                       a packed payload is unpacked with zlib into a MemBuf that then stands in
//                       for the file; Q4RwRegistry1 / Q4RwRegistry2
//   "tavol::io::Stream" 17 bytes and a u32 flag word ORed (bit 0 cleared) into the flags;
//                       no registry
//   anything else       headerless: read from the first byte (every BMP); Registry1
//
// Failures set state bits (1 bad, 2 eof, 4 fail); when the state meets the exception mask the
// failure is raised as io::Failure after passing through the failure hook t::on_failure.
//
//   tavol::io::IArcStream in;                    // a path may lead into a zip archive
//   in.set_flags(in.flags() | StreamFlags::raw);  // decoders: no object header
//   in.open("DATA/img/a.tga", OpenMode::in, StreamState::bad | StreamState::fail);
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <streambuf>

#include "tavol/error_info.h"
#include "tavol/file_buf.h"
#include "tavol/mem_buf.h"
#include "tavol/registry.h"

namespace tavol::io {

struct StreamState {
  enum : std::uint32_t { good = 0, bad = 1, eof = 2, fail = 4 };
};

struct StreamFlags {
  enum : std::uint32_t {
    legacy = 2,  // set until the header reader finds a form other than the text header
    raw = 4,     // open without reading an object header
  };
};

// Codes of Stream::Error. 1 to 5 are the header reader's; 6 to 8 refuse payload sizes that the
// data cannot back and memory that cannot be had.
enum StreamErrorCode : std::uint32_t {
  kStreamErrorNone = 0,
  kStreamErrorHeader = 1,        // "reading rw1 header failed"
  kStreamErrorVexpack = 2,       // "q4rw streams packed with vexpack are not supported"
  kStreamErrorEncrypted = 3,     // "Encrypted q4rw streams are not supported"
  kStreamErrorPacker = 4,        // "Unknown q4rw stream packer type"
  kStreamErrorUncompress = 5,    // "z_uncompress() failed while opening q4rw stream"
  kStreamErrorTruncated = 6,     // the packed payload is shorter than packedSize
  kStreamErrorSize = 7,          // packedSize or unpackedSize beyond what can be real
  kStreamErrorNoMemory = 8,      // the payload's memory could not be allocated
};
// The text of a code; null for 0 and unknown codes.
const char* stream_error_text(std::uint32_t code);

struct PackerType {
  enum : std::uint32_t { vexpack = 0, zlib = 1 };
};

struct Q4RwHeader {
  static constexpr std::size_t kSize = 24;
  static constexpr std::uint32_t kMagicRw1 = 0x00317772;  // "rw1\0"
  static constexpr std::uint32_t kMagicRw2 = 0x00327772;  // "rw2\0"
  enum : std::uint32_t { packed = 1, encrypted = 2 };
  // The largest payload, packed or unpacked, that a stream may claim.
  static constexpr std::uint32_t kMaxPayloadSize = 256u << 20;
  // zlib's deflate cannot expand data by more than this factor (plus a small constant).
  static constexpr std::uint32_t kMaxInflateRatio = 1032;

  std::uint32_t magic = 0;
  std::uint32_t flags = 0;
  std::uint32_t packer = 0;
  std::uint32_t reserved = 0;
  std::uint32_t packedSize = 0;
  std::uint32_t unpackedSize = 0;
};

// The most bytes that packed bytes of zlib's deflate can expand to.
constexpr std::uint64_t max_inflated_size(std::uint64_t packed) { return packed * Q4RwHeader::kMaxInflateRatio + 64; }

struct LegacyStreamHeader {
  static constexpr char kText[] = "tavol::io::Stream";  // 17 characters, no terminator stored
  static constexpr std::size_t kTextSize = 17;
  static constexpr std::size_t kSize = kTextSize + 4;
};

// The stream state.
class Stream {
 public:
  // Describes a failure of this stream: " " and the code's text (when not 0), then the
  // described buffer's error_info, then the base description.
  class Error : public ErrorInfo {
   public:
    explicit Error(const Stream& stream, const ErrorInfo* causeOrNull = nullptr)
        : ErrorInfo(nullptr, causeOrNull), stream_(stream) {}
    void set(std::uint32_t code, const ErrorInfo* causeOrNull) {
      code_ = code;
      cause = causeOrNull;
    }
    std::uint32_t code() const { return code_; }
    std::size_t format(char* buffer, std::size_t size) const override;

   private:
    std::uint32_t code_ = 0;
    const Stream& stream_;
  };

  // No buffer: bad.
  Stream();
  explicit Stream(std::streambuf* buffer, Registry* registry = nullptr);
  virtual const char* name() const;  // ""
  virtual ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Buffer and registry (not owned); bad without a buffer, else good; mask bad | fail; flags 2.
  void init(std::streambuf* buffer, Registry* registry);
  // Reads go to buffer from now on; the previous read buffer. The state is left alone.
  std::streambuf* set_buffer(std::streambuf* buffer);
  std::streambuf* read_buffer() const { return readBuffer_; }
  // The read buffer when it can describe itself; null while a MemBuf is read.
  StreamBufEx* described_buffer() const { return describedBuffer_; }

  Registry* registry() const { return registry_; }
  // Deletes the current registry when owned; the new one is not owned.
  void set_registry(Registry* registry);

  std::uint32_t state() const { return state_; }
  bool good() const { return state_ == StreamState::good; }
  bool failed() const { return (state_ & (StreamState::fail | StreamState::bad)) != 0; }
  std::uint32_t exceptions() const { return exceptionMask_; }
  // Sets the mask; raises when the state meets it.
  void exceptions(std::uint32_t mask);
  // Sets the state (plus bad without a buffer); raises when it meets the mask.
  void clear(std::uint32_t state = StreamState::good);
  // Adds bits (plus bad without a buffer); raises with info when the state meets the mask.
  void setstate(std::uint32_t bits, const ErrorInfo* info = nullptr);

  std::uint32_t flags() const { return flags_; }
  void set_flags(std::uint32_t flags) { flags_ = flags; }

  // Puts the bytes into the buffer; a short put adds eof and fail. Nothing is written while the
  // state is not good. The bytes written.
  std::size_t write(const void* data, std::size_t count);

  // Reports the failure to t::on_failure and throws io::Failure. A null info reads "i/o error";
  // an info without text of its own is wrapped with the buffer's name (or type).
  [[noreturn]] void throw_failure_(const ErrorInfo* info);

 protected:
  // Runs a call into the buffer; when it leaves by an exception, bad and fail are set and the
  // exception passes on.
  template <class F>
  auto guarded(F call) -> decltype(call());

  std::streambuf* readBuffer_ = nullptr;
  StreamBufEx* describedBuffer_ = nullptr;
  Registry* registry_ = nullptr;
  bool ownsRegistry_ = false;
  std::uint32_t state_ = StreamState::bad;
  std::uint32_t exceptionMask_ = StreamState::bad | StreamState::fail;
  std::uint32_t flags_ = StreamFlags::legacy;
};

class IStream : public virtual Stream {
 public:
  IStream();
  // A stream over a buffer given by the caller (not owned), without reading a header.
  explicit IStream(std::streambuf* buffer, Registry* registry = nullptr);
  ~IStream() override;

  void init(std::streambuf* buffer, Registry* registry);

  // Reads n bytes; fewer add eof and fail. The count read.
  std::size_t read(void* data, std::size_t n);
  // As read, but a short read adds eof alone, and fail only when nothing at all came.
  std::size_t read_some(void* data, std::size_t n);
  // -1 without a buffer or with fail set.
  std::int64_t tell();
  // The position reached, or -1; the state is not changed.
  std::int64_t seek(std::int64_t position);
  // The bytes from the read position to the end of the data when the buffer knows its length (a
  // plain file, a memory block, a zip entry: see ZipFile::known_size), else -1 (a buffer given by
  // the caller). Readers compare a size claimed by a header with it before they allocate; where
  // it is -1 they let memory grow only with the data read. Neither the position nor the state
  // changes.
  std::int64_t remaining();

  // Recognises the header at the current position and attaches its registry (see above).
  void read_header();
  // Clears the registry's tables and returns from an unpacked payload to the file.
  void close();
  // Owns registry and attaches it to the state.
  void set_registry(Registry* registry);

  // Where the objects begin: after a q4rw header that is not packed, the absolute position; after
  // a text header, the header's length.
  std::uint32_t payload_start() const { return payloadStart_; }
  MemBuf* mem_buffer() const { return memBuffer_.get(); }

 protected:
  // read_some when the state is good and there is a buffer; otherwise adds fail and gives 0.
  std::size_t guarded_read(void* data, std::size_t n);
  // Why the source behind the read buffer failed, when it did (a corrupt zip entry); null while
  // a short read only means the end of the data.
  const ErrorInfo* source_failure();

 private:
  bool read_magic(unsigned char (&magic)[4]);
  void read_q4rw();
  // Unpacks the payload; false with error set on failure.
  bool read_packed_payload(const Q4RwHeader& header, Error& error, ZipError& zipError);
  bool read_text_header(std::int64_t start);
  void read_headerless(std::int64_t start);

  std::unique_ptr<MemBuf> memBuffer_;
  std::streambuf* savedBuffer_ = nullptr;
  std::unique_ptr<Registry> ownedRegistry_;
  std::uint32_t payloadStart_ = 0;
};

class ArcStreamMixin {
 protected:
  std::unique_ptr<BasicFileBuf> buffer_;
};

// A stream opened by path through the archive formats: the plain file, or an entry of a zip
// archive that stands in for one of its folders.
class IArcStream : public IStream, protected ArcStreamMixin {
 public:
  // No buffer (bad) until open.
  IArcStream();
  IArcStream(const char* path, std::uint32_t mode, std::uint32_t exceptionMask);
  ~IArcStream() override;

  // mode is not used: the bytes are always opened for input as they are. A path that leads
  // nowhere leaves fail set (raised when masked) with the plain file's error, or with the
  // reason an archive entry that was found cannot be read.
  void open(const char* path, std::uint32_t mode, std::uint32_t exceptionMask);
  BasicFileBuf* buffer() const { return buffer_.get(); }
};

class FStreamMixin {
 protected:
  FileBuf fileBuf_;
};

// A stream on a plain file.
class IFStream : public IStream, protected FStreamMixin {
 public:
  IFStream();
  IFStream(const char* path, std::uint32_t mode, std::uint32_t exceptionMask);
  ~IFStream() override;

  // Opens path with mode | in | untranslated; a failure leaves fail set (raised when masked)
  // with the system's text and the path.
  void open(const char* path, std::uint32_t mode, std::uint32_t exceptionMask);
  FileBuf& file_buffer() { return fileBuf_; }
};

}  // namespace tavol::io
