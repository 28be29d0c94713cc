// Whole or damaged: found pictures decoded with libjpeg-turbo and libpng.
#include "fat/PictureCheck.h"

#include "fat/FileBytes.h"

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

PictureVerdict PictureCheck::Check(std::string_view Extension, FileBytes& Bytes, uint64_t Size,
                                   uint64_t StopAfter) {
    if (Extension == "jpg")
        return CheckJpeg(Bytes, Size, StopAfter);
    if (Extension == "png")
        return CheckPng(Bytes, Size);
    return {};
}

} // namespace stickmend
