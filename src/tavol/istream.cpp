/*
 * Reads raw bytes from a standard stream buffer into caller memory, keeps failure bits against an
 * exception mask, and when a stream opens it recognises an object-stream header to pick a
 * registry. Stream holds the buffer, state, mask and flags, and turns a state that meets the mask
 * into an io::Failure. IStream adds reads, seeks and the header reader: read_header reads four
 * magic bytes and then takes the q4rw path, the text-header path or the headerless path. A packed
 * q4rw payload is inflated into a MemBuf that replaces the read buffer until close() restores the
 * saved buffer. IArcStream and IFStream open a buffer by path and then call read_header unless the
 * raw flag is set.
 */
#include "tavol/istream.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/debug.h"
#include "tavol/archive.h"
#include "tavol/exception.h"
#include "tavol/log.h"
#include "tavol/report.h"
#include "tavol/source_location.h"
#include "tavol/type_name.h"
#include "tavol/zip_file.h"

namespace tavol::io {
namespace {

// The header reader needs the bytes exactly as stored, so IFStream::open adds these bits to
// whatever mode the caller passes.
constexpr std::uint32_t kRawInput = OpenMode::in | OpenMode::untranslated;
// The first piece of a packed payload to be read. Each later piece is as large as what has been
// read so far, so the vector roughly doubles each round.
constexpr std::size_t kFirstPayloadPiece = std::size_t{1} << 20;

// Builds a little-endian u32 whatever the host byte order: the bytes 01 02 03 04 give 0x04030201.
std::uint32_t le32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// sgetn and sputn take a signed streamsize, so a size_t count beyond its range is cut to the
// largest streamsize instead of wrapping to a negative value.
std::streamsize as_streamsize(std::size_t n) {
  return static_cast<std::streamsize>(std::min<std::size_t>(n, std::numeric_limits<std::streamsize>::max()));
}

void log_error(const char* text) { error_log << text << std::endl; }

// Frees a malloc'd block unless it was handed on.
struct MallocBlock {
  char* data = nullptr;
  ~MallocBlock() { std::free(data); }
  // Hands the block on, to a MemBuf, so the destructor frees nothing; std::free on null does
  // nothing.
  char* release() { return std::exchange(data, nullptr); }
};

}  // namespace

const char* stream_error_text(std::uint32_t code) {
  switch (code) {
    case kStreamErrorHeader: return "reading rw1 header failed";
    case kStreamErrorVexpack: return "q4rw streams packed with vexpack are not supported";
    case kStreamErrorEncrypted: return "Encrypted q4rw streams are not supported";
    case kStreamErrorPacker: return "Unknown q4rw stream packer type";
    case kStreamErrorUncompress: return "z_uncompress() failed while opening q4rw stream";
    case kStreamErrorTruncated: return "q4rw stream payload is shorter than its packed size";
    case kStreamErrorSize: return "q4rw stream payload size is out of range";
    case kStreamErrorNoMemory: return "Not enough memory to open q4rw stream";
    default: return nullptr;
  }
}

// ---- Stream ----

std::size_t Stream::Error::format(char* buffer, std::size_t size) const {
  if (!buffer || size == 0) return 0;
  buffer[0] = '\0';
  std::size_t written = 0;
  // Each part is appended at offset written. Once the buffer is full the later parts are skipped,
  // and the base description comes last.
  if (const char* codeText = stream_error_text(code_)) {
    written += format_printf(buffer, size, written, " %s", codeText);
  }
  if (StreamBufEx* described = stream_.described_buffer()) {
    if (const ErrorInfo* info = described->error_info(); info && written < size) {
      written += info->format(buffer + written, size - written);
    }
  }
  if (written < size) written += ErrorInfo::format(buffer + written, size - written);
  return written;
}

Stream::Stream() { init(nullptr, nullptr); }

Stream::Stream(std::streambuf* buffer, Registry* registry) { init(buffer, registry); }

const char* Stream::name() const { return ""; }

Stream::~Stream() {
  if (ownsRegistry_) delete registry_;
}

void Stream::init(std::streambuf* buffer, Registry* registry) {
  readBuffer_ = buffer;
  // Buffers that are not StreamBufEx give null here, and throw_failure_ then names them by their
  // dynamic type instead.
  describedBuffer_ = dynamic_cast<StreamBufEx*>(buffer);
  registry_ = registry;
  ownsRegistry_ = false;
  // A stream without a buffer starts bad, so any read on it fails at once.
  state_ = buffer ? StreamState::good : StreamState::bad;
  exceptionMask_ = StreamState::bad | StreamState::fail;
  flags_ = StreamFlags::legacy;
}

std::streambuf* Stream::set_buffer(std::streambuf* buffer) {
  std::streambuf* previous = readBuffer_;
  readBuffer_ = buffer;
  describedBuffer_ = dynamic_cast<StreamBufEx*>(buffer);
  return previous;
}

void Stream::set_registry(Registry* registry) {
  if (registry == registry_) return;
  if (ownsRegistry_) delete registry_;
  ownsRegistry_ = false;
  registry_ = registry;
}

void Stream::exceptions(std::uint32_t mask) {
  exceptionMask_ = mask;
  // A mask that the current state already meets raises at once.
  if (state_ & exceptionMask_) throw_failure_(nullptr);
}

void Stream::clear(std::uint32_t state) {
  // bad cannot be cleared while there is no buffer.
  state_ = state | (readBuffer_ ? 0u : std::uint32_t{StreamState::bad});
  if (state_ & exceptionMask_) throw_failure_(nullptr);
}

void Stream::setstate(std::uint32_t bits, const ErrorInfo* info) {
  state_ |= bits | (readBuffer_ ? 0u : std::uint32_t{StreamState::bad});
  if (state_ & exceptionMask_) throw_failure_(info);
}

template <class F>
auto Stream::guarded(F call) -> decltype(call()) {
  try {
    return call();
  } catch (...) {
    // An exception from the buffer leaves the stream bad and failed before it passes on, so a
    // caught exception never leaves a good state behind.
    state_ |= StreamState::bad | StreamState::fail;
    throw;
  }
}

std::size_t Stream::write(const void* data, std::size_t count) {
  if (!readBuffer_) {
    setstate(StreamState::bad | StreamState::fail);
    return 0;
  }
  if (!good()) return 0;
  std::streamsize put = guarded([&] { return readBuffer_->sputn(static_cast<const char*>(data), as_streamsize(count)); });
  std::size_t written = put > 0 ? static_cast<std::size_t>(put) : 0;
  // A short put counts as eof and fail. For example, 100 bytes asked and 60 taken return 60, and
  // the state gains eof|fail.
  if (written < count) setstate(StreamState::eof | StreamState::fail);
  return written;
}

void Stream::throw_failure_(const ErrorInfo* info) {
  TextualErrorInfo fallback("i/o error");
  const ErrorInfo* cause = info ? info : &fallback;
  std::string bufferType;
  const char* text = nullptr;
  // The buffer's name, or its type name, is used only when the cause has no text of its own.
  if (!cause->text || !*cause->text) {
    if (describedBuffer_) {
      text = describedBuffer_->name();
    } else if (readBuffer_) {
      bufferType = type_name_of(*readBuffer_);
      text = bufferType.c_str();
    }
  }
  ErrorInfo wrapper(text, cause);
  Failure failure(wrapper);
  // When the failure hook answers true, the debugger breaks before the throw.
  if (t::on_failure(SourceLocation{"stream", __LINE__, "tavol::io::Stream::throw_failure_"}, failure)) {
    plat::DebugBreak();
  }
  throw Failure(failure);
}

// ---- IStream ----

IStream::IStream() { init(nullptr, nullptr); }

IStream::IStream(std::streambuf* buffer, Registry* registry) { init(buffer, registry); }

IStream::~IStream() = default;

void IStream::init(std::streambuf* buffer, Registry* registry) {
  Stream::init(buffer, registry);
  // Re-initialising also drops any unpacked payload, so a later close() cannot return to an old
  // saved buffer.
  memBuffer_.reset();
  savedBuffer_ = nullptr;
  ownedRegistry_.reset();
  payloadStart_ = 0;
}

std::size_t IStream::read(void* data, std::size_t n) {
  if (!readBuffer_) {
    setstate(StreamState::eof | StreamState::fail);
    return 0;
  }
  std::streamsize got = guarded([&] { return readBuffer_->sgetn(static_cast<char*>(data), as_streamsize(n)); });
  std::size_t count = got > 0 ? static_cast<std::size_t>(got) : 0;
  // The zip entry's failure, when there is one, becomes the info of the raised failure.
  if (count < n) setstate(StreamState::eof | StreamState::fail, source_failure());
  return count;
}

std::size_t IStream::read_some(void* data, std::size_t n) {
  if (!readBuffer_) {
    setstate(StreamState::eof | StreamState::fail);
    return 0;
  }
  std::streamsize got = guarded([&] { return readBuffer_->sgetn(static_cast<char*>(data), as_streamsize(n)); });
  std::size_t count = got > 0 ? static_cast<std::size_t>(got) : 0;
  if (count < n) {
    // The end of a source that failed is no end of data: the stream fails.
    const ErrorInfo* failure = source_failure();
    // For example, with 10 bytes asked and 4 received from a sound source the stream gains eof
    // alone. With 0 received, or a failed zip entry, it gains eof|fail.
    setstate(count == 0 || failure ? StreamState::eof | StreamState::fail : std::uint32_t{StreamState::eof}, failure);
  }
  return count;
}

const ErrorInfo* IStream::source_failure() {
  auto* zip = dynamic_cast<ZipFileBuf*>(readBuffer_);
  // Only zip entry buffers can report a source failure; every other buffer gives null.
  return zip && zip->zip_file().failed() ? zip->zip_file().error_info() : nullptr;
}

std::size_t IStream::guarded_read(void* data, std::size_t n) {
  if (!good() || !readBuffer_) {
    setstate(StreamState::fail);
    return 0;
  }
  return read_some(data, n);
}

std::int64_t IStream::tell() {
  if (!readBuffer_ || (state_ & StreamState::fail)) return -1;
  std::streampos at = guarded([&] { return readBuffer_->pubseekoff(0, std::ios_base::cur, std::ios_base::in); });
  return static_cast<std::int64_t>(std::streamoff(at));
}

std::int64_t IStream::seek(std::int64_t position) {
  // -1 is refused as a target because it is the value by which tell reports an unknown position.
  if (!readBuffer_ || (state_ & StreamState::fail) || position == -1) return -1;
  std::streampos at = guarded([&] { return readBuffer_->pubseekpos(std::streamoff(position), std::ios_base::in); });
  return static_cast<std::int64_t>(std::streamoff(at));
}

std::int64_t IStream::remaining() {
  if (!readBuffer_ || (state_ & StreamState::fail)) return -1;
  std::int64_t size = -1;
  if (const auto* memory = dynamic_cast<const MemBuf*>(readBuffer_)) {
    size = static_cast<std::int64_t>(memory->size());
  } else if (const auto* buffer = dynamic_cast<const BasicFileBuf*>(readBuffer_)) {
    if (AbstractFile* file = buffer->attached_file()) size = guarded([&] { return file->known_size(); });
  }
  if (size < 0) return -1;
  const std::int64_t here = tell();
  // A position past the known size also gives -1, never a negative count.
  return here < 0 || here > size ? -1 : size - here;
}

void IStream::close() {
  if (registry_) registry_->clear_all();
  if (memBuffer_) {
    // savedBuffer_ is the buffer that was read before unpacking, so later reads go to it again;
    // the MemBuf and its block are then freed.
    if (savedBuffer_) set_buffer(savedBuffer_);
    savedBuffer_ = nullptr;
    memBuffer_.reset();
  }
  payloadStart_ = 0;
}

void IStream::set_registry(Registry* registry) {
  // The state is detached before the old owned registry is deleted, so registry_ never points at
  // freed memory. Passing the registry already owned keeps it.
  if (ownedRegistry_.get() != registry) {
    Stream::set_registry(nullptr);
    ownedRegistry_.reset(registry);
  }
  Stream::set_registry(registry);
}

bool IStream::read_magic(unsigned char (&magic)[4]) {
  // Only bad may raise here: a short magic is no failure, just data without a header.
  std::uint32_t savedState = state_;
  std::uint32_t savedMask = exceptionMask_;
  // Restores the mask even when throw_failure_ leaves by exception.
  struct MaskRestore {
    std::uint32_t& mask;
    std::uint32_t saved;
    ~MaskRestore() { mask = saved; }
  } restore{exceptionMask_, savedMask};
  // With only bad in the mask, the eof and fail of a short magic do not raise.
  exceptionMask_ = StreamState::bad;
  if (!readBuffer_) state_ |= StreamState::bad;
  if (state_ & StreamState::bad) throw_failure_(nullptr);
  bool ok = false;
  if (good() && readBuffer_) {
    read(magic, sizeof magic);
    ok = !(state_ & StreamState::fail);
  } else {
    setstate(StreamState::fail);
  }
  // Restoring the saved state wipes the eof and fail of a short magic, so the headerless reader
  // starts from the caller's state.
  clear(savedState);
  exceptionMask_ = savedMask;
  if (state_ & exceptionMask_) throw_failure_(nullptr);
  return ok;
}

void IStream::read_header() {
  // -1 marks a start that cannot be sought back to, and read_headerless then fails.
  std::int64_t start = (!readBuffer_ || (state_ & StreamState::fail)) ? -1 : tell();
  if (start == -1) flags_ &= ~StreamFlags::legacy;

  // Any registry from an earlier header is dropped, so the text-header path ends with none.
  ownedRegistry_.reset();
  Stream::set_registry(nullptr);

  unsigned char magic[4];
  // Fewer than four bytes: the data has no header.
  if (!read_magic(magic)) return read_headerless(start);
  switch (le32(magic)) {
    case Q4RwHeader::kMagicRw1:
      set_registry(new Q4RwRegistry1);
      return read_q4rw();
    case Q4RwHeader::kMagicRw2:
      set_registry(new Q4RwRegistry2);
      return read_q4rw();
    default:
      // Only a full 17-character match followed by a readable flag word counts as a header;
      // otherwise the bytes already read are data and read_headerless rewinds to start.
      if (std::memcmp(magic, LegacyStreamHeader::kText, 4) == 0 && read_text_header(start)) return;
      return read_headerless(start);
  }
}

void IStream::read_q4rw() {
  Error error(*this);
  ZipError zipError;
  bool failure = false;
  flags_ &= ~StreamFlags::legacy;
  std::uint32_t rememberedFlags = flags_;

  Q4RwHeader header;
  header.magic = 0;
  // The magic has already been consumed, so the loop reads the five remaining fields in header
  // order and stops at the first short one.
  std::uint32_t* fields[] = {&header.flags, &header.packer, &header.reserved, &header.packedSize,
                             &header.unpackedSize};
  for (std::uint32_t* field : fields) {
    unsigned char bytes[4];
    read(bytes, sizeof bytes);
    if (state_ & StreamState::fail) {
      error.set(kStreamErrorHeader, nullptr);
      log_error(stream_error_text(kStreamErrorHeader));
      failure = true;
      break;
    }
    *field = le32(bytes);
  }

  if (!failure) {
    if (header.flags & Q4RwHeader::encrypted) {
      error.set(kStreamErrorEncrypted, nullptr);
      log_error(stream_error_text(kStreamErrorEncrypted));
      failure = true;
    } else if (header.flags & Q4RwHeader::packed) {
      failure = !read_packed_payload(header, error, zipError);
    } else {
      // An unpacked payload stays in the file; for a stream that starts at 0 this is 24.
      payloadStart_ = static_cast<std::uint32_t>(tell());
    }
  }

  flags_ = rememberedFlags;
  // A single setstate with the Error, so a masked failure raises with the code's text and the
  // buffer's description.
  if (failure) setstate(StreamState::fail, &error);
}

bool IStream::read_packed_payload(const Q4RwHeader& header, Error& error, ZipError& zipError) {
  auto refuse = [&](std::uint32_t code) {
    error.set(code, nullptr);
    log_error(stream_error_text(code));
    return false;
  };
  // Checked before any memory is taken.
  if (header.packedSize > Q4RwHeader::kMaxPayloadSize) return refuse(kStreamErrorSize);

  // The packed bytes are read in growing pieces, so a size that the data does not back costs
  // no more memory than the data that is there.
  std::vector<unsigned char> packed;
  std::size_t got = 0;
  try {
    if (!good() || !readBuffer_) {
      setstate(StreamState::fail);
      return false;
    }
    std::size_t want = header.packedSize;
    while (got < want) {
      // For example, a packedSize of 5 MiB is read in pieces of 1, 1, 2 and 1 MiB.
      std::size_t piece = std::min(want - got, std::max(kFirstPayloadPiece, got));
      packed.resize(got + piece);
      std::streamsize read =
          guarded([&] { return readBuffer_->sgetn(reinterpret_cast<char*>(packed.data() + got), as_streamsize(piece)); });
      if (read <= 0) break;
      got += static_cast<std::size_t>(read);
      // A short piece means the source has ended.
      if (static_cast<std::size_t>(read) < piece) break;
    }
  } catch (const std::bad_alloc&) {
    return refuse(kStreamErrorNoMemory);
  }
  if (got < header.packedSize) {
    // Not a payload at all: the stream fails (with eof) whether or not some bytes came.
    state_ |= StreamState::eof;
    return refuse(kStreamErrorTruncated);
  }

  // The packer is checked only after all packed bytes were read.
  if (header.packer == PackerType::vexpack) return refuse(kStreamErrorVexpack);
  if (header.packer != PackerType::zlib) return refuse(kStreamErrorPacker);

  // For example, a packedSize of 1000 allows an unpackedSize of at most 1000*1032+64 = 1,032,064.
  if (header.unpackedSize > Q4RwHeader::kMaxPayloadSize || header.unpackedSize > max_inflated_size(header.packedSize)) {
    return refuse(kStreamErrorSize);
  }
  // malloc(0) may return null, so an empty payload still gets one byte.
  MallocBlock unpacked{static_cast<char*>(std::malloc(header.unpackedSize ? header.unpackedSize : 1))};
  if (!unpacked.data) return refuse(kStreamErrorNoMemory);

  // In: the capacity of unpacked. Out: the bytes that uncompress wrote, which become the MemBuf's
  // size.
  uLongf length = header.unpackedSize;
  int result = uncompress(reinterpret_cast<Bytef*>(unpacked.data), &length, packed.data(), header.packedSize);
  if (result != Z_OK) {
    zipError.result = result;
    error.set(kStreamErrorUncompress, &zipError);
    error_log << "z_uncompress() failed while opening q4rw stream: " << zError(result) << "." << std::endl;
    return false;
  }
  if (!memBuffer_) memBuffer_ = std::make_unique<MemBuf>();
  // The MemBuf takes the block, and release keeps MallocBlock from freeing it.
  memBuffer_->set_buffer(unpacked.release(), length, length);
  // Saved only the first time, so close() returns to the file and not to an earlier MemBuf.
  if (!savedBuffer_) savedBuffer_ = readBuffer_;
  set_buffer(memBuffer_.get());
  return true;
}

bool IStream::read_text_header(std::int64_t start) {
  // The magic read supplied the first four characters, so 13 remain to compare.
  constexpr std::size_t kRest = LegacyStreamHeader::kTextSize - 4;
  char rest[kRest];
  if (guarded_read(rest, kRest) != kRest || std::memcmp(rest, LegacyStreamHeader::kText + 4, kRest) != 0) return false;
  unsigned char word[4];
  read(word, sizeof word);
  if (state_ & StreamState::fail) return false;
  // Bit 0 is cleared before the OR: a word of 5 adds only 4, the raw flag.
  flags_ |= le32(word) & ~1u;
  // Relative to start, so with start 0 this is 17 + 4 = 21.
  payloadStart_ = static_cast<std::uint32_t>(tell() - start);
  return true;
}

void IStream::read_headerless(std::int64_t start) {
  // Clearing first matters because seek refuses while fail is set.
  clear(StreamState::good);
  set_registry(new Registry1);
  flags_ &= ~StreamFlags::legacy;
  if (seek(start) == -1) {
    TextualErrorInfo info("Failed to open legacy stream.");
    setstate(StreamState::fail, &info);
  }
}

// ---- IArcStream ----

IArcStream::IArcStream() { IStream::init(nullptr, nullptr); }

IArcStream::IArcStream(const char* path, std::uint32_t mode, std::uint32_t exceptionMask) : IArcStream() {
  open(path, mode, exceptionMask);
}

IArcStream::~IArcStream() = default;

void IArcStream::open(const char* path, std::uint32_t, std::uint32_t exceptionMask) {
  // Back from an unpacked payload first, so nothing refers to the buffer about to go.
  if (buffer_) IStream::close();
  std::unique_ptr<BasicFileBuf> found = ArcFormat::open_path(path);
  set_buffer(found.get());
  buffer_ = std::move(found);
  // Cleared before the new mask is set, so failures of the previous file do not raise.
  clear(buffer_ ? StreamState::good : StreamState::bad);
  exceptions(exceptionMask);
  if (!buffer_->is_open()) {
    setstate(StreamState::fail, buffer_->error_info());
    return;
  }
  // Decoders set raw so that their data's first bytes are not taken for a header.
  if (!(flags_ & StreamFlags::raw)) read_header();
}

// ---- IFStream ----

IFStream::IFStream() { IStream::init(&fileBuf_, nullptr); }

IFStream::IFStream(const char* path, std::uint32_t mode, std::uint32_t exceptionMask) : IFStream() {
  open(path, mode, exceptionMask);
}

IFStream::~IFStream() { fileBuf_.close(); }

void IFStream::open(const char* path, std::uint32_t mode, std::uint32_t exceptionMask) {
  if (fileBuf_.is_open()) {
    // The file is closed first; IStream::close then leaves any unpacked payload and clears the
    // registry's tables.
    fileBuf_.close();
    IStream::close();
  }
  clear(StreamState::good);
  exceptions(exceptionMask);
  if (!fileBuf_.open(path, mode | kRawInput)) {
    // The path is wrapped around the file's system error as the text of the failure.
    ErrorInfo info(path, fileBuf_.error_info());
    setstate(StreamState::fail, &info);
    return;
  }
  if (!(flags_ & StreamFlags::raw)) read_header();
}

}  // namespace tavol::io
