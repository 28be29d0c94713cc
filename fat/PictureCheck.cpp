// Whole or damaged: found pictures decoded with libjpeg-turbo and libpng.
#include "fat/PictureCheck.h"

#include "fat/FileBytes.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

namespace stickmend {

namespace {

// The bytes of the picture piece by piece, up to its size. Plain data only: the decoders
// leave through longjmp, which must pass over no destructor.
struct PictureInput {
    FileBytes* Bytes = nullptr;
    uint64_t Size = 0;
    uint64_t Fed = 0;     // bytes handed to the decoder so far
    uint64_t NextPiece = 0;
    const uint8_t* Data = nullptr; // the rest of the current piece
    size_t Left = 0;
    bool Ended = false;   // the size was reached or a piece could not be read

    // Points Data at the next bytes; false at the end.
    bool Next() {
        if (Ended || Fed >= Size || !Bytes) {
            Ended = true;
            return false;
        }
        const uint64_t PieceSize = Bytes->PieceSize();
        const uint8_t* Piece = nullptr;
        if (PieceSize == 0 || !Bytes->Piece(NextPiece, Piece) || !Piece) {
            Ended = true;
            return false;
        }
        const uint64_t Start = NextPiece * PieceSize;
        ++NextPiece;
        const uint64_t Skip = Fed - Start; // 0, except after a partial read
        const uint64_t Count = (Size - Start < PieceSize ? Size - Start : PieceSize) - Skip;
        Data = Piece + Skip;
        Left = static_cast<size_t>(Count);
        Fed += Count;
        return true;
    }
};

// ---- JPEG ----

struct JpegCheck {
    jpeg_error_mgr Errors;  // first: libjpeg hands the error manager to the callbacks
    jpeg_source_mgr Source;
    std::jmp_buf Jump;
    PictureInput Input;
    jpeg_decompress_struct* Info = nullptr;
    bool Damaged = false;
    bool OutOfMemory = false;
    bool Stopped = false;
    uint64_t StopAfter = UINT64_MAX;
    uint64_t BrokenAt = 0;

    uint64_t Consumed() const { return Input.Fed - Source.bytes_in_buffer; }
    void NoteDamage() {
        if (!Damaged) {
            Damaged = true;
            BrokenAt = Consumed();
        }
    }
};

JpegCheck& CheckOf(j_common_ptr Info) { return *reinterpret_cast<JpegCheck*>(Info->err); }
JpegCheck& CheckOf(j_decompress_ptr Info) { return *reinterpret_cast<JpegCheck*>(Info->err); }

void JpegFatal(j_common_ptr Info) {
    JpegCheck& C = CheckOf(Info);
    const int Code = Info->err->msg_code;
    if (Code == JERR_OUT_OF_MEMORY || Code == JERR_NO_BACKING_STORE)
        C.OutOfMemory = true;
    else
        C.NoteDamage();
    std::longjmp(C.Jump, 1);
}

// Warnings that mean broken data; others (an unknown colour transform or JFIF revision, a
// bad colour profile) say nothing about the picture's bytes.
void JpegMessage(j_common_ptr Info, int Level) {
    if (Level >= 0)
        return; // trace messages
    switch (Info->err->msg_code) {
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
        CheckOf(Info).NoteDamage();
        break;
    default:
        break;
    }
}

void JpegQuiet(j_common_ptr) {}
void JpegInitSource(j_decompress_ptr) {}
void JpegTermSource(j_decompress_ptr) {}

const JOCTET FakeEnd[2] = {0xFF, JPEG_EOI};

boolean JpegFill(j_decompress_ptr Info) {
    JpegCheck& C = CheckOf(Info);
    if (C.Input.Fed >= C.StopAfter && !C.Damaged) {
        C.Stopped = true;
        std::longjmp(C.Jump, 1);
    }
    if (!C.Input.Next()) {
        // The bytes end before the picture: an end-of-image marker lets the decoder finish
        // (it fills the missing rows), and the picture counts as damaged.
        C.Source.bytes_in_buffer = 0;
        C.NoteDamage();
        C.Source.next_input_byte = FakeEnd;
        C.Source.bytes_in_buffer = 2;
        return TRUE;
    }
    C.Source.next_input_byte = C.Input.Data;
    C.Source.bytes_in_buffer = C.Input.Left;
    return TRUE;
}

void JpegSkip(j_decompress_ptr Info, long Count) {
    JpegCheck& C = CheckOf(Info);
    while (Count > 0) {
        if (C.Source.bytes_in_buffer == 0)
            JpegFill(Info);
        const size_t Step = static_cast<size_t>(Count) < C.Source.bytes_in_buffer
                                ? static_cast<size_t>(Count)
                                : C.Source.bytes_in_buffer;
        C.Source.next_input_byte += Step;
        C.Source.bytes_in_buffer -= Step;
        Count -= static_cast<long>(Step);
        if (C.Input.Ended && C.Source.next_input_byte == FakeEnd + 2)
            return; // past the end: nothing left to skip over
    }
}

// Memory that a picture may take for its decoding (a progressive picture keeps all of its
// coefficients): far more than any camera's photo needs.
constexpr long JpegMemoryLimit = 256L * 1024 * 1024;

void RunJpeg(JpegCheck& C, jpeg_decompress_struct& Info) {
    jpeg_read_header(&Info, TRUE);
    // An eighth of the size, one grey channel, the fast transform: the entropy-coded data
    // is read in full all the same, and that is where broken data shows.
    Info.scale_num = 1;
    Info.scale_denom = 8;
    Info.dct_method = JDCT_IFAST;
    Info.do_fancy_upsampling = FALSE;
    Info.do_block_smoothing = FALSE;
    if (Info.jpeg_color_space == JCS_YCbCr || Info.jpeg_color_space == JCS_GRAYSCALE)
        Info.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&Info);
    const JDIMENSION Stride = Info.output_width * static_cast<JDIMENSION>(Info.output_components);
    JSAMPARRAY Row = (*Info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&Info), JPOOL_IMAGE,
                                                Stride, 1);
    while (Info.output_scanline < Info.output_height)
        if (jpeg_read_scanlines(&Info, Row, 1) != 1)
            break;
    jpeg_finish_decompress(&Info);
    (void)C;
}

PictureVerdict CheckJpeg(FileBytes& Bytes, uint64_t Size, uint64_t StopAfter) {
    JpegCheck C;
    C.StopAfter = StopAfter;
    jpeg_decompress_struct Info;
    std::memset(&Info, 0, sizeof Info);
    C.Input.Bytes = &Bytes;
    C.Input.Size = Size;
    Info.err = jpeg_std_error(&C.Errors);
    C.Errors.error_exit = JpegFatal;
    C.Errors.emit_message = JpegMessage;
    C.Errors.output_message = JpegQuiet;
    C.Info = &Info;
    if (setjmp(C.Jump) == 0) {
        jpeg_create_decompress(&Info);
        Info.mem->max_memory_to_use = JpegMemoryLimit;
        C.Source.init_source = JpegInitSource;
        C.Source.fill_input_buffer = JpegFill;
        C.Source.skip_input_data = JpegSkip;
        C.Source.resync_to_restart = jpeg_resync_to_restart;
        C.Source.term_source = JpegTermSource;
        C.Source.next_input_byte = nullptr;
        C.Source.bytes_in_buffer = 0;
        Info.src = &C.Source;
        RunJpeg(C, Info);
    }
    jpeg_destroy_decompress(&Info);
    if (C.OutOfMemory && !C.Damaged)
        return {};
    if (C.Damaged)
        return {PictureState::Damaged, C.BrokenAt};
    return {PictureState::Whole, 0, C.Stopped};
}


// ---- The walk over a JPEG's structure ----

// Byte access to the first Size bytes through their pieces, keeping the current piece.
class ByteWalk {
public:
    ByteWalk(FileBytes& Bytes, uint64_t Size)
        : Bytes(Bytes), Size(Size), Piece(Bytes.PieceSize()) {}

    // The byte at Off; -1 past the size or in a piece that cannot be read.
    int Byte(uint64_t Off) {
        if (!Load(Off))
            return -1;
        return Data[Off - Start];
    }
    int Be16(uint64_t Off) {
        const int Hi = Byte(Off), Lo = Byte(Off + 1);
        return Hi < 0 || Lo < 0 ? -1 : Hi << 8 | Lo;
    }
    // The bytes from Off to the end of its piece or to the size; empty when there are none.
    const uint8_t* Run(uint64_t Off, size_t& Count) {
        Count = 0;
        if (!Load(Off))
            return nullptr;
        const uint64_t End = std::min<uint64_t>(Start + Piece, Size);
        Count = static_cast<size_t>(End - Off);
        return Data + (Off - Start);
    }

private:
    bool Load(uint64_t Off) {
        if (Off >= Size || Piece == 0)
            return false;
        if (Data && Off >= Start && Off - Start < Piece)
            return true;
        const uint8_t* P = nullptr;
        if (!Bytes.Piece(Off / Piece, P) || !P) {
            Data = nullptr;
            return false;
        }
        Data = P;
        Start = Off / Piece * Piece;
        return true;
    }

    FileBytes& Bytes;
    uint64_t Size;
    uint64_t Piece;
    uint64_t Start = 0;
    const uint8_t* Data = nullptr;
};

constexpr uint64_t SectorBytes = 512;

// Whether a sector of what ought to be entropy-coded data looks like something else: fewer
// than an eighth of its bytes have the high bit (text, zeros, sparse tables: entropy-coded data
// of even a flat picture has a quarter or more), or it is one byte over and over.
bool ForeignSector(const uint8_t* D) {
    constexpr uint64_t Ones = 0x0101010101010101ull;
    uint64_t First;
    std::memcpy(&First, D, 8);
    const uint64_t Same = (First & 0xFF) * Ones;
    // The high bits counted in eight byte lanes (64 words: at most 64 a lane), then summed.
    uint64_t Lanes = 0, Differ = 0;
    for (size_t I = 0; I < SectorBytes; I += 8) {
        uint64_t W;
        std::memcpy(&W, D + I, 8);
        Lanes += (W >> 7) & Ones;
        Differ |= W ^ Same;
    }
    Lanes = (Lanes & 0x00FF00FF00FF00FFull) + ((Lanes >> 8) & 0x00FF00FF00FF00FFull);
    const uint64_t Count = (Lanes * 0x0001000100010001ull) >> 48;
    return Count < SectorBytes / 8 || Differ == 0;
}

// The frame of a JPEG as its start of frame gives it.
struct JpegFrame {
    bool Seen = false;
    bool Progressive = false;
    uint32_t Width = 0, Height = 0;
    int Count = 0;
    uint8_t Id[4] = {}, H[4] = {}, V[4] = {};
    int HMax = 1, VMax = 1;

    // Blocks of component C across the picture (its share of the frame, in 8 x 8 blocks).
    uint64_t BlocksAcross(int C) const { return ((uint64_t(Width) * H[C] + HMax - 1) / HMax + 7) / 8; }
    uint64_t BlocksDown(int C) const { return ((uint64_t(Height) * V[C] + VMax - 1) / VMax + 7) / 8; }
    uint64_t Blocks() const {
        uint64_t N = 0;
        for (int C = 0; C < Count; ++C)
            N += BlocksAcross(C) * BlocksDown(C);
        return N;
    }
    int Index(uint8_t ComponentId) const {
        for (int C = 0; C < Count; ++C)
            if (Id[C] == ComponentId)
                return C;
        return -1;
    }
};

struct JpegWalk {
    ByteWalk R;
    bool Suspect = false;
    uint64_t EntropyBytes = 0;

    // Entropy-coded data from Off: up to the next marker that is neither a stuffed FF 00, fill
    // nor a restart marker, whose FF's offset goes to End. Restart markers must come in their
    // cyclic order (and only with an interval); each whole sector is looked at (ForeignSector),
    // and so is each piece's worth of at least 8 KiB for an FF (entropy-coded data holds one
    // every few hundred bytes, though a stretch of 2 KiB without one occurs; text, even with
    // letters beyond ASCII, holds none). False when the structure breaks (At: where).
    bool Entropy(uint64_t Off, uint32_t Interval, uint64_t& Restarts, uint64_t& End, uint64_t& At) {
        uint32_t Next = 0;
        Restarts = 0;
        for (;;) {
            size_t N = 0;
            const uint8_t* D = R.Run(Off, N);
            if (!D) {
                At = Off; // the bytes end inside the data
                return false;
            }
            size_t I = 0, Stop = N, Ffs = 0;
            bool Ends = false;
            int Pending = -1; // an FF as the run's last byte: the byte after it lies in the next piece
            while (I < N) {
                const auto* Hit = static_cast<const uint8_t*>(std::memchr(D + I, 0xFF, N - I));
                if (!Hit)
                    break;
                const size_t K = static_cast<size_t>(Hit - D);
                ++Ffs;
                if (K + 1 >= N) {
                    Pending = static_cast<int>(K);
                    Stop = K;
                    break;
                }
                const uint8_t Code = D[K + 1];
                if (Code == 0x00) {
                    I = K + 2;
                } else if (Code == 0xFF) {
                    I = K + 1;
                } else if (Code >= 0xD0 && Code <= 0xD7) {
                    if (Interval == 0 || Code - 0xD0 != int(Next)) {
                        At = Off + K;
                        return false;
                    }
                    Next = (Next + 1) & 7;
                    ++Restarts;
                    I = K + 2;
                } else {
                    Stop = K;
                    Ends = true;
                    break;
                }
            }
            // The whole sectors of the data in this run.
            const uint64_t RunEnd = Off + Stop;
            for (uint64_t S = (Off + SectorBytes - 1) / SectorBytes * SectorBytes; S + SectorBytes <= RunEnd;
                 S += SectorBytes)
                if (ForeignSector(D + (S - Off))) {
                    Suspect = true;
                    break;
                }
            if (Stop >= 8192 && Ffs == 0)
                Suspect = true;
            EntropyBytes += Stop;
            if (Ends) {
                End = RunEnd;
                return true;
            }
            if (Pending < 0) {
                Off += N;
                continue;
            }
            // The FF at the run's end and the byte after it.
            const uint64_t Ff = Off + static_cast<uint64_t>(Pending);
            const int Code = R.Byte(Ff + 1);
            if (Code < 0) {
                At = Ff + 1;
                return false;
            }
            if (Code == 0x00) {
                Off = Ff + 2;
            } else if (Code == 0xFF) {
                Off = Ff + 1;
            } else if (Code >= 0xD0 && Code <= 0xD7) {
                if (Interval == 0 || Code - 0xD0 != int(Next)) {
                    At = Ff;
                    return false;
                }
                Next = (Next + 1) & 7;
                ++Restarts;
                Off = Ff + 2;
            } else {
                End = Ff;
                return true;
            }
            EntropyBytes += Off - Ff;
        }
    }
};

StructureVerdict InspectJpeg(FileBytes& Bytes, uint64_t Size) {
    JpegWalk W{ByteWalk(Bytes, Size)};
    ByteWalk& R = W.R;
    auto Broken = [](uint64_t At) { return StructureVerdict{PictureStructure::Broken, At}; };
    if (R.Byte(0) != 0xFF || R.Byte(1) != 0xD8)
        return Broken(0);
    JpegFrame F;
    bool Tables = false, Quantisers = false, Scanned = false;
    uint32_t Interval = 0;
    uint64_t Off = 2;
    for (;;) {
        int B = R.Byte(Off);
        if (B != 0xFF)
            return Broken(Off); // not a marker, or the bytes end before the end of image
        uint64_t At = Off + 1;
        while ((B = R.Byte(At)) == 0xFF) // fill bytes
            ++At;
        if (B < 0)
            return Broken(At);
        const uint8_t Code = static_cast<uint8_t>(B);
        const uint64_t After = At + 1;
        if (Code == 0xD9) {
            // The end of image. A sequential picture's data cannot be shorter than two bits a
            // block (the shortest codes for "no change" and "end of block").
            if (!Scanned || !F.Seen || !Quantisers || (!Tables && !F.Progressive) ||
                (!F.Progressive && W.EntropyBytes * 8 < F.Blocks() * 2))
                W.Suspect = true;
            return {W.Suspect ? PictureStructure::Suspect : PictureStructure::Sound, After};
        }
        if (Code == 0x01 || (Code >= 0xD0 && Code <= 0xD7)) { // standalone, out of place here
            W.Suspect = true;
            Off = After;
            continue;
        }
        // Segments; not SOI again, not FF 00, not the reserved codes.
        if (Code < 0xC0 || Code == 0xD8)
            return Broken(At);
        const int Length = R.Be16(After);
        if (Length < 2)
            return Broken(After);
        const uint64_t Body = After + 2, Next = After + uint64_t(Length);
        if (Code == 0xDB) {
            Quantisers = true;
        } else if (Code == 0xC4) {
            Tables = true;
        } else if (Code == 0xDD) {
            const int Ri = Length >= 4 ? R.Be16(Body) : -1;
            if (Ri < 0)
                return Broken(Body);
            Interval = static_cast<uint32_t>(Ri);
        } else if (Code >= 0xC0 && Code <= 0xCF && Code != 0xC4 && Code != 0xC8 && Code != 0xCC) {
            // Start of frame. Arithmetic coding (C9 to CF) and lossless or hierarchical frames are
            // left to the decoder, and so is a second frame or a height given later (DNL).
            const int Count = R.Byte(Body + 5);
            const int HeightBytes = R.Be16(Body + 1), WidthBytes = R.Be16(Body + 3);
            if (Count < 0 || HeightBytes < 0 || WidthBytes < 0)
                return Broken(Body);
            if (F.Seen || Code >= 0xC3 || HeightBytes == 0 || WidthBytes == 0 || Count < 1 || Count > 4 ||
                Length != 8 + 3 * Count)
                W.Suspect = true;
            F.Seen = true;
            F.Progressive = Code == 0xC2;
            F.Height = static_cast<uint32_t>(HeightBytes);
            F.Width = static_cast<uint32_t>(WidthBytes);
            F.Count = Count >= 1 && Count <= 4 ? Count : 0;
            F.HMax = F.VMax = 1;
            for (int C = 0; C < F.Count; ++C) {
                const int Id = R.Byte(Body + 6 + 3 * C), Factors = R.Byte(Body + 7 + 3 * C);
                if (Id < 0 || Factors < 0)
                    return Broken(Body);
                F.Id[C] = static_cast<uint8_t>(Id);
                F.H[C] = static_cast<uint8_t>(Factors >> 4);
                F.V[C] = static_cast<uint8_t>(Factors & 15);
                if (F.H[C] < 1 || F.H[C] > 4 || F.V[C] < 1 || F.V[C] > 4) {
                    W.Suspect = true;
                    F.H[C] = F.V[C] = 1;
                }
                F.HMax = std::max<int>(F.HMax, F.H[C]);
                F.VMax = std::max<int>(F.VMax, F.V[C]);
            }
        } else if (Code == 0xDA) {
            // Start of scan: the MCUs it codes tell how many restart markers it holds.
            const int Count = R.Byte(Body);
            if (Count < 0)
                return Broken(Body);
            uint64_t Units = 0;
            if (!F.Seen || F.Count == 0 || Count < 1 || Count > 4 || Length != 6 + 2 * Count) {
                W.Suspect = true;
            } else if (Count == 1) {
                const int C = F.Index(static_cast<uint8_t>(std::max(0, R.Byte(Body + 1))));
                if (C < 0)
                    W.Suspect = true;
                else
                    Units = F.BlocksAcross(C) * F.BlocksDown(C);
            } else {
                Units = ((uint64_t(F.Width) + 8 * F.HMax - 1) / (8 * F.HMax)) *
                        ((uint64_t(F.Height) + 8 * F.VMax - 1) / (8 * F.VMax));
            }
            Scanned = true;
            uint64_t Restarts = 0, End = 0, Fault = 0;
            if (!W.Entropy(Next, Interval, Restarts, End, Fault))
                return Broken(Fault);
            if (Interval != 0 && Units != 0 && Restarts != (Units + Interval - 1) / Interval - 1)
                W.Suspect = true;
            Off = End;
            continue;
        }
        Off = Next;
    }
}

// ---- PNG ----

struct PngCheck {
    PictureInput Input;
    bool Damaged = false;
    uint64_t BrokenAt = 0;
    png_bytep Row = nullptr;

    void NoteDamage() {
        if (!Damaged) {
            Damaged = true;
            BrokenAt = Input.Fed - Input.Left;
        }
    }
};

void PngRead(png_structp Png, png_bytep Out, size_t Length) {
    auto& C = *static_cast<PngCheck*>(png_get_io_ptr(Png));
    while (Length > 0) {
        if (C.Input.Left == 0 && !C.Input.Next())
            png_error(Png, "Truncated");
        const size_t Step = Length < C.Input.Left ? Length : C.Input.Left;
        std::memcpy(Out, C.Input.Data, Step);
        C.Input.Data += Step;
        C.Input.Left -= Step;
        Out += Step;
        Length -= Step;
    }
}

void PngFatal(png_structp Png, png_const_charp) {
    auto& C = *static_cast<PngCheck*>(png_get_error_ptr(Png));
    C.NoteDamage();
    png_longjmp(Png, 1);
}

// Warnings about damaged bytes (a chunk whose checksum fails, data that does not fit the
// picture) count; those about colour profiles do not.
void PngWarning(png_structp Png, png_const_charp Message) {
    auto& C = *static_cast<PngCheck*>(png_get_error_ptr(Png));
    if (!Message || std::strstr(Message, "profile") || std::strstr(Message, "sRGB") ||
        std::strstr(Message, "iCCP"))
        return;
    C.NoteDamage();
}

void RunPng(png_structp Png, png_infop Info, PngCheck& C) {
    png_set_read_fn(Png, &C, PngRead);
    png_read_info(Png, Info);
    const int Passes = png_set_interlace_handling(Png);
    png_read_update_info(Png, Info);
    const png_uint_32 Height = png_get_image_height(Png, Info);
    C.Row = static_cast<png_bytep>(png_malloc(Png, png_get_rowbytes(Png, Info)));
    for (int Pass = 0; Pass < Passes; ++Pass)
        for (png_uint_32 Y = 0; Y < Height; ++Y)
            png_read_row(Png, C.Row, nullptr);
    png_read_end(Png, nullptr);
}

PictureVerdict CheckPng(FileBytes& Bytes, uint64_t Size) {
    PngCheck C;
    C.Input.Bytes = &Bytes;
    C.Input.Size = Size;
    png_structp Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &C, PngFatal, PngWarning);
    if (!Png)
        return {};
    png_infop Info = png_create_info_struct(Png);
    if (!Info) {
        png_destroy_read_struct(&Png, nullptr, nullptr);
        return {};
    }
    // Chunks after IEND or unknown ones are not looked at; the checksums of all are.
    png_set_crc_action(Png, PNG_CRC_DEFAULT, PNG_CRC_WARN_DISCARD);
    if (setjmp(png_jmpbuf(Png)) == 0)
        RunPng(Png, Info, C);
    if (C.Row)
        png_free(Png, C.Row);
    png_destroy_read_struct(&Png, &Info, nullptr);
    if (C.Damaged)
        return {PictureState::Damaged, C.BrokenAt};
    return {PictureState::Whole, 0};
}

} // namespace

bool PictureCheck::Decodes(std::string_view Extension) {
    return Extension == "jpg" || Extension == "png";
}

StructureVerdict PictureCheck::Inspect(std::string_view Extension, FileBytes& Bytes, uint64_t Size) {
    if (Extension == "jpg")
        return InspectJpeg(Bytes, Size);
    return {};
}

PictureVerdict PictureCheck::Check(std::string_view Extension, FileBytes& Bytes, uint64_t Size,
                                   uint64_t StopAfter) {
    if (Extension == "jpg")
        return CheckJpeg(Bytes, Size, StopAfter);
    if (Extension == "png")
        return CheckPng(Bytes, Size);
    return {};
}

} // namespace stickmend
