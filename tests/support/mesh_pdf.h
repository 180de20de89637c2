// One-page PDF files whose page paints a mesh shading (types 4 to 7), made
// by the tests themselves: a few distinct triangles or patches, or a great
// many that repeat (a million triangles compress to some kilobytes).  The
// colours change from corner to corner, so that a drawing that splits the
// pieces into pieces of even colour splits them as deep as it goes.
#pragma once

#include "pdf_objects.h"

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mesh_pdf {

struct Mesh {
    int type;  // 4 free-form triangles, 5 lattice, 6 Coons patches, 7 tensor-product patches
    int count;  // triangles (about as many for a lattice) or patches
    bool parameterized = false;  // one value per corner through a function, else RGB
    bool repeating = false;  // the same few pieces over and over; else distinct pieces
    bool translucent = false;  // painted with an opacity of one half
};

namespace detail {

class Bits {
public:
    void put(uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            byte_ = static_cast<uint8_t>(byte_ << 1 | ((value >> i) & 1));
            if (++used_ == 8) {
                data_.push_back(static_cast<char>(byte_));
                byte_ = 0;
                used_ = 0;
            }
        }
    }
    // Pads to a whole byte (each patch and each free-form vertex starts on one).
    void align()
    {
        if (used_)
            put(0, 8 - used_);
    }
    const std::string &data() const { return data_; }

private:
    std::string data_;
    uint8_t byte_ = 0;
    int used_ = 0;
};

// A number in 0..1 as `bits` bits.
inline uint32_t scaled(double v, int bits)
{
    const double top = static_cast<double>((1u << bits) - 1);
    return static_cast<uint32_t>(v < 0 ? 0 : v > 1 ? top : v * top + 0.5);
}

// Pseudo-random numbers in 0..1, the same on every run.
class Dice {
public:
    double next()
    {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state_ >> 11) / 9007199254740992.0;
    }

private:
    uint64_t state_ = 12345;
};

// `head`, then `block` `times` over, then `tail`, compressed as one
// stream (the whole is never held: tens of millions of repeating vertices
// compress to a few hundred kilobytes).
inline std::string deflate(const std::string &head, const std::string &block = {}, long times = 0,
                           const std::string &tail = {})
{
    z_stream z = {};
    if (deflateInit(&z, 9) != Z_OK)
        return {};
    std::string out;
    char buffer[65536];
    auto feed = [&](const std::string &data, int flush) {
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
        z.avail_in = static_cast<uInt>(data.size());
        do {
            z.next_out = reinterpret_cast<Bytef *>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_in > 0 || (flush == Z_FINISH && z.avail_out == 0));
    };
    feed(head, Z_NO_FLUSH);
    for (long i = 0; i < times; ++i)
        feed(block, Z_NO_FLUSH);
    feed(tail, Z_FINISH);
    deflateEnd(&z);
    return out;
}

// The corners of a mesh as its shading's stream holds them.  Corner k gets
// a colour (or a function value) that differs from its neighbours'.
class MeshData {
public:
    explicit MeshData(const Mesh &mesh) : mesh_(mesh), comps_(mesh.parameterized ? 1 : 3) { }

    // The stream's data, compressed.
    std::string data()
    {
        if (mesh_.type == 4)
            return strip();
        if (mesh_.type == 5)
            lattice();
        else
            patches();
        bits_.align();
        return deflate(bits_.data());
    }

    // The corners in each row of a lattice.
    int perRow() const { return mesh_.repeating ? 1001 : 4; }

private:
    void colour()
    {
        ++corner_;
        for (int c = 0; c < comps_; ++c) {
            double v = mesh_.repeating ? ((corner_ + c) % 2 ? 1.0 : 0.0) : dice_.next();
            bits_.put(scaled(v, 8), 8);
        }
    }

    void point(double x, double y)
    {
        bits_.put(scaled(x, 16), 16);
        bits_.put(scaled(y, 16), 16);
    }

    // A strip: three corners, then every corner makes a triangle with the
    // two before it.  Repeating, the corners from the fourth on repeat every
    // 64 (whole bytes each): the strip is written as its start, then one
    // period as often as it fits, then the rest.
    std::string strip()
    {
        auto vertex = [&](long k) {
            bits_.put(k < 3 ? 0 : 1, 8);
            if (mesh_.repeating)
                point(0.05 + 0.9 * static_cast<double>(k % 64) / 64, k % 2 ? 0.95 : 0.05);
            else
                point(dice_.next(), dice_.next());
            colour();
            bits_.align();
        };
        const long total = static_cast<long>(mesh_.count) + 2;
        const long start = mesh_.repeating && total > 67 ? 67 : total;
        for (long k = 0; k < start; ++k)
            vertex(k);
        const std::string head = bits_.data();
        for (long k = start; k < start + 64 && k < total; ++k)
            vertex(k);
        const std::string block = bits_.data().substr(head.size());
        const long periods = (total - start) / 64;
        if (periods <= 0)
            return deflate(bits_.data());
        const size_t rest = static_cast<size_t>((total - start) % 64) * (block.size() / 64);
        return deflate(head, block, periods, block.substr(0, rest));
    }

    // Rows of corners: two triangles for each square of the lattice.
    void lattice()
    {
        const int columns = perRow();
        const int rows = mesh_.count / (2 * (columns - 1)) + 1 + (mesh_.count % (2 * (columns - 1)) ? 1 : 0);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                // Many rows zigzag up and down the page (each row as the one
                // two before it); a few make a plain lattice.
                double jitter = mesh_.repeating ? 0 : 0.3 * (dice_.next() - 0.5) / columns;
                double y = mesh_.repeating ? (r % 2 ? 0.95 : 0.05) : 0.05 + 0.9 * r / (rows - 1);
                point(0.05 + 0.9 * c / (columns - 1) + jitter, y);
                colour();
            }
        }
    }

    // Patches side by side on a grid, each with bulging sides.
    void patches()
    {
        for (long k = 0; k < mesh_.count; ++k) {
            bits_.put(0, 8);
            const long cell = mesh_.repeating ? 0 : k;
            const double x0 = 0.05 + 0.3 * static_cast<double>(cell % 3),
                         y0 = 0.05 + 0.3 * static_cast<double>(cell / 3 % 3);
            const double w = 0.25 + (mesh_.repeating ? 0 : 0.05 * dice_.next());
            auto at = [&](int i, int j, double bend) { point(x0 + w * j / 3 + bend, y0 + w * i / 3 - bend); };
            // The boundary from the lower left corner, up the left side,
            // along the top, down the right side and back along the bottom.
            at(0, 0, 0), at(1, 0, 0.03), at(2, 0, -0.03), at(3, 0, 0);
            at(3, 1, 0.02), at(3, 2, -0.02), at(3, 3, 0);
            at(2, 3, 0.03), at(1, 3, -0.03), at(0, 3, 0);
            at(0, 2, 0.02), at(0, 1, -0.02);
            if (mesh_.type == 7)
                at(1, 1, 0.01), at(2, 1, -0.01), at(2, 2, 0.01), at(1, 2, -0.01);
            for (int c = 0; c < 4; ++c)
                colour();
            bits_.align();
        }
    }

    const Mesh &mesh_;
    const int comps_;
    Bits bits_;
    Dice dice_;
    long corner_ = 0;
};

}  // namespace detail

// The page is 600 x 800; x and y are in 0..1 of it.  Corner k of the mesh
// gets a colour (or a function value) that differs from its neighbours'.
inline std::string meshPdf(const Mesh &mesh)
{
    detail::MeshData corners(mesh);
    const int comps = mesh.parameterized ? 1 : 3;
    const std::string extra = mesh.type == 5 ? " /VerticesPerRow " + std::to_string(corners.perRow()) : "";
    const std::string data = corners.data();
    std::string decode = "0 1 0 1";
    for (int c = 0; c < comps; ++c)
        decode += " 0 1";
    std::string shading = "<< /ShadingType " + std::to_string(mesh.type) + " /ColorSpace /DeviceRGB" +
        " /BitsPerCoordinate 16 /BitsPerComponent 8" + (mesh.type == 5 ? "" : " /BitsPerFlag 8") + extra +
        " /Decode [" + decode + "]" +
        (mesh.parameterized ? " /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>" : "") +
        " /Filter /FlateDecode /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
    const std::string content = std::string("BT /F1 12 Tf 20 20 Td (Mesh) Tj ET q ") +
        (mesh.translucent ? "/Half gs " : "") + "600 0 0 800 0 0 cm /Sh1 sh Q";
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Resources << /Font << /F1 6 0 R >> /Shading << /Sh1 5 "
        "0 R >> /ExtGState << /Half << /ca 0.5 >> >> >> /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        shading,
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    return pdf_objects::pdfFromObjects(objects);
}

}  // namespace mesh_pdf
