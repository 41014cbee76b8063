/*
 * Provides row-vector matrix helpers, two shader sources with a lookup that turns an entry point
 * and profile into a StageProgram, and CRenderPipeline, which runs a textured quad through those
 * stages on the CPU. The setup calls fill vectors and flags (vertex and index data, texture,
 * programs, layout, matrix buffer, sampler), and DrawQuad refuses to draw until every one of them
 * is in place. For each frame, CopySource fills the texture from a locked 32-bit source. DrawQuad
 * then sends the six indexed corners through the world, view and ortho matrices, takes their
 * bounding box as the destination and blits the matching texture region onto the target.
 */
#include "media/framepath/render_pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace FramePath
{

using namespace tessaly::display;

Matrix MatrixIdentity()
{
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// Row-major product where r[i][j] sums a[i][k]*b[k][j]; with row vectors, a point times the result
// has a applied first and then b.
Matrix MatrixMultiply(const Matrix& a, const Matrix& b)
{
    Matrix r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a[size_t(i * 4 + k)] * b[size_t(k * 4 + j)];
            r[size_t(i * 4 + j)] = sum;
        }
    return r;
}

Matrix MatrixTranspose(const Matrix& m)
{
    Matrix r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[size_t(j * 4 + i)] = m[size_t(i * 4 + j)];
    return r;
}

// Left-handed perspective: yScale is cot(fovY/2), and column 3 copies z into w so TransformCoord
// divides by depth. For fovY = π/4 and aspect 16/9, yScale ≈ 2.414 and xScale ≈ 1.358; z = zNear
// maps to 0 and z = zFar to 1.
Matrix MatrixPerspectiveFovLH(float fovY, float aspect, float zNear, float zFar)
{
    const float yScale = 1.0f / std::tan(fovY / 2);
    const float xScale = yScale / aspect;
    const float q = zFar / (zFar - zNear);
    return {xScale, 0, 0, 0, 0, yScale, 0, 0, 0, 0, q, 1, 0, 0, -q * zNear, 0};
}

// Maps x in [-width/2, width/2] and y in [-height/2, height/2] to [-1, 1], and z = zNear to 0 and
// z = zFar to 1, keeping w at 1; for width 1920, x = 960 gives 1.
Matrix MatrixOrthographicLH(float width, float height, float zNear, float zFar)
{
    const float q = 1.0f / (zFar - zNear);
    return {2 / width, 0, 0, 0, 0, 2 / height, 0, 0, 0, 0, q, 0, 0, 0, -q * zNear, 1};
}

static Float3 Sub(const Float3& a, const Float3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
static Float3 Cross(const Float3& a, const Float3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
static float Dot(const Float3& a, const Float3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// A zero-length vector comes back unchanged instead of being divided by zero, as happens when eye
// equals at.
static Float3 Normalize(const Float3& a)
{
    const float len = std::sqrt(Dot(a, a));
    return len > 0 ? Float3{a.x / len, a.y / len, a.z / len} : a;
}

// z points from eye to at, x = up × z and y = z × x. The axes go into the columns, so a point's
// view coordinates are its dot products with them, and the last row subtracts the eye's. With eye
// (0,0,-10), at the origin and up (0,1,0), the axes are the unit axes and the origin lands at view
// z = 10.
Matrix MatrixLookAtLH(const Float3& eye, const Float3& at, const Float3& up)
{
    const Float3 z = Normalize(Sub(at, eye));
    const Float3 x = Normalize(Cross(up, z));
    const Float3 y = Cross(z, x);
    return {x.x, y.x, z.x, 0, x.y,          y.y,          z.y,          0,
            x.z, y.z, z.z, 0, -Dot(x, eye), -Dot(y, eye), -Dot(z, eye), 1};
}

Matrix MatrixRotationRollPitchYaw(float pitch, float yaw, float roll)
{
    const float cp = std::cos(pitch), sp = std::sin(pitch);
    const float cy = std::cos(yaw), sy = std::sin(yaw);
    const float cr = std::cos(roll), sr = std::sin(roll);
    // Each matrix rotates about one axis in row-vector form: rz about z, rx about x, ry about y.
    const Matrix rz = {cr, sr, 0, 0, -sr, cr, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const Matrix rx = {1, 0, 0, 0, 0, cp, sp, 0, 0, -sp, cp, 0, 0, 0, 0, 1};
    const Matrix ry = {cy, 0, -sy, 0, 0, 1, 0, 0, sy, 0, cy, 0, 0, 0, 0, 1};
    // Roll first, then pitch, then yaw.
    return MatrixMultiply(MatrixMultiply(rz, rx), ry);
}

Float3 TransformCoord(const Float3& p, const Matrix& m)
{
    float out[4];
    for (int j = 0; j < 4; ++j)
        out[j] = p.x * m[size_t(j)] + p.y * m[size_t(4 + j)] + p.z * m[size_t(8 + j)] + m[size_t(12 + j)];
    // A w of 0 is treated as 1, so such a point is returned undivided instead of as infinities.
    const float w = out[3] != 0 ? out[3] : 1.0f;
    return {out[0] / w, out[1] / w, out[2] / w};
}

namespace
{

// The two stage programs, kept as source the way the target builds them:
// the entry point names the stage that the build step binds.
constexpr std::string_view kPixelShaderSource = R"(// texture.ps
Texture2D shaderTexture;
SamplerState SampleType;
struct PixelInputType { float4 position : SV_POSITION; float2 tex : TEXCOORD0; };
float4 TexturePixelShader(PixelInputType input) : SV_TARGET
{
    return shaderTexture.Sample(SampleType, input.tex);
}
)";

constexpr std::string_view kVertexShaderSource = R"(// texture.vs
cbuffer MatrixBuffer { matrix worldMatrix; matrix viewMatrix; matrix projectionMatrix; };
struct VertexInputType { float4 position : POSITION; float2 tex : TEXCOORD0; };
struct PixelInputType { float4 position : SV_POSITION; float2 tex : TEXCOORD0; };
PixelInputType TextureVertexShader(VertexInputType input)
{
    PixelInputType output;
    input.position.w = 1.0f;
    output.position = mul(input.position, worldMatrix);
    output.position = mul(output.position, viewMatrix);
    output.position = mul(output.position, projectionMatrix);
    output.tex = input.tex;
    return output;
}
)";

struct ProgramEntry
{
    std::string_view entryPoint;
    std::string_view profile;
    StageProgram program;
};

// Each entry point is paired with the one profile it builds for; CompileShader needs both to
// match.
constexpr ProgramEntry kPrograms[] = {
    {"TextureVertexShader", "vs_5_0", StageProgram::TextureVertex},
    {"TexturePixelShader", "ps_5_0", StageProgram::TexturePixel},
};

} // namespace

bool LoadShaderResource(int32_t id, std::string_view& source)
{
    switch (id)
    {
    case kPixelShaderResource:
        source = kPixelShaderSource;
        return true;
    case kVertexShaderResource:
        source = kVertexShaderSource;
        return true;
    default:
        return false;
    }
}

// The source name is not used. out is set to None first, so every failure leaves it None. The
// entry name followed by '(' must appear in the source, and the entry and profile must then match
// a kPrograms row: TextureVertexShader with vs_5_0 gives TextureVertex, while the same entry with
// ps_5_0 returns E_FAIL.
DxTarget::HRESULT CompileShader(std::string_view source, std::string_view, std::string_view entryPoint,
                                std::string_view profile, StageProgram& out)
{
    out = StageProgram::None;
    if (entryPoint.empty() || source.find(std::string(entryPoint) + "(") == std::string_view::npos)
        return DxTarget::E_FAIL;
    for (const ProgramEntry& e : kPrograms)
        if (e.entryPoint == entryPoint && e.profile == profile)
        {
            out = e.program;
            return DxTarget::S_OK;
        }
    return DxTarget::E_FAIL;
}

DxTarget::HRESULT CRenderPipeline::AllocateVertexArray()
{
    m_vertexArray.assign(6, Vertex{});
    return DxTarget::S_OK;
}

DxTarget::HRESULT CRenderPipeline::AllocateIndexArray()
{
    m_indexArray = {0, 1, 2, 3, 4, 5};
    return DxTarget::S_OK;
}

DxTarget::HRESULT CRenderPipeline::CreateVertexBuffer()
{
    // Sized from the vertex array but left zeroed until WriteVertices fills it; called before
    // AllocateVertexArray it yields an empty buffer and E_FAIL.
    m_vertexBuffer.assign(m_vertexArray.size(), Vertex{});
    return m_vertexBuffer.size() == 6 ? DxTarget::S_OK : DxTarget::E_FAIL;
}

DxTarget::HRESULT CRenderPipeline::CreateIndexBuffer()
{
    // Called before AllocateIndexArray, the copy is empty and the result is E_FAIL.
    m_indexBuffer = m_indexArray;
    return m_indexBuffer.size() == 6 ? DxTarget::S_OK : DxTarget::E_FAIL;
}

void CRenderPipeline::WriteVertices(int32_t width, int32_t height)
{
    // Integer halves center the quad on the camera's truncated x and y: width 1920, height 1080
    // and camera (0,0) give left -960, top 540, right 960, bottom -540; an odd width of 1921 gives
    // right 961.
    const float left = float(-(width / 2) + int32_t(m_cameraPosition.x));
    const float top = float(height / 2 - int32_t(m_cameraPosition.y));
    const float right = left + float(width);
    const float bottom = top - float(height);
    // u grows rightward and v downward, so texture row 0 lands at the quad's top edge.
    const Vertex quad[6] = {{left, top, 0, 0, 0}, {right, bottom, 0, 1, 1}, {left, bottom, 0, 0, 1},
                            {left, top, 0, 0, 0}, {right, top, 0, 1, 0},    {right, bottom, 0, 1, 1}};
    // Writes only once CreateVertexBuffer has sized the buffer; otherwise the call does nothing.
    if (m_vertexBuffer.size() == 6)
        std::copy(std::begin(quad), std::end(quad), m_vertexBuffer.begin());
}

bool CRenderPipeline::CreateTexture(int32_t width, int32_t height)
{
    SurfaceDesc desc{width, height, PixelFormat::Xrgb8888, MemoryKind::System};
    // Succeeds only when Create reports success and hands back a non-null surface; 32-bit XRGB
    // matches the 4 bytes a pixel that CopySource copies.
    return !Failed(Surface::Create(desc, nullptr, m_texture)) && m_texture;
}

DxTarget::HRESULT CRenderPipeline::CreateVertexShader(StageProgram program)
{
    // Only the vertex program is accepted; anything else, None included, leaves m_vertexShader as
    // it was.
    if (program != StageProgram::TextureVertex)
        return DxTarget::E_INVALIDARG;
    m_vertexShader = program;
    return DxTarget::S_OK;
}

DxTarget::HRESULT CRenderPipeline::CreatePixelShader(StageProgram program)
{
    if (program != StageProgram::TexturePixel)
        return DxTarget::E_INVALIDARG;
    m_pixelShader = program;
    return DxTarget::S_OK;
}

DxTarget::HRESULT CRenderPipeline::CreateInputLayout()
{
    m_bInputLayout = true;
    return DxTarget::S_OK;
}

DxTarget::HRESULT CRenderPipeline::CreateMatrixBuffer()
{
    // Three 4x4 float matrices, world, view and ortho, at offsets 0, 16 and 32.
    m_matrixBuffer.assign(48, 0.0f); // 192 bytes
    return DxTarget::S_OK;
}

DxTarget::HRESULT CRenderPipeline::CreateSampler()
{
    m_bSampler = true;
    return DxTarget::S_OK;
}

void CRenderPipeline::SetMatrices(int32_t width, int32_t height)
{
    constexpr float kPi = 3.14159265358979f;
    // height is floored at 1 so a zero height cannot divide the aspect by zero. DrawQuad reads
    // m_ortho, which maps the target's pixel size onto [-1, 1].
    m_projection = MatrixPerspectiveFovLH(kPi / 4, float(width) / float(std::max(1, height)), 0.1f, 1000.0f);
    m_world = MatrixIdentity();
    m_ortho = MatrixOrthographicLH(float(width), float(height), 0.1f, 1000.0f);
}

void CRenderPipeline::SetCamera(const Float3& position, const Float3& rotationDegrees)
{
    m_cameraPosition = position;
    m_cameraRotation = rotationDegrees;
}

void CRenderPipeline::UpdateView()
{
    // π/180: a camera rotation of (0, 90, 0) degrees becomes a yaw of about 1.5708 radians.
    constexpr float kRadians = 0.017453292f;
    const Matrix rotation = MatrixRotationRollPitchYaw(
        m_cameraRotation.x * kRadians, m_cameraRotation.y * kRadians, m_cameraRotation.z * kRadians);
    // Rotates the +z forward and +y up axes by the camera rotation. With no rotation and the
    // camera at (0,0,-10), at is (0,0,-9) and the view is a translation of +10 in z.
    const Float3 look = TransformCoord({0, 0, 1}, rotation);
    const Float3 up = TransformCoord({0, 1, 0}, rotation);
    const Float3 at{m_cameraPosition.x + look.x, m_cameraPosition.y + look.y, m_cameraPosition.z + look.z};
    m_view = MatrixLookAtLH(m_cameraPosition, at, up);
}

bool CRenderPipeline::CopySource(DxTarget::ISourceSurface* source)
{
    if (!m_texture || !source)
        return false;
    DxTarget::SourceSurfaceDesc desc;
    if (DxTarget::Failed(source->GetSurfaceDesc(desc)) || desc.bitsPerPixel != 32)
        return false;
    const uint8_t* bits = nullptr;
    int32_t pitch = 0;
    if (DxTarget::Failed(source->LockForRead(bits, pitch)))
        return false;
    // Either side may be the smaller: copy what both hold, each row at its
    // own side's pitch, and leave the rest of the texture black.
    const int32_t width = std::clamp(std::min(desc.width, m_texture->GetWidth()), 0, INT32_MAX);
    const int32_t height = std::clamp(std::min(desc.height, m_texture->GetHeight()), 0, INT32_MAX);
    // 4 bytes a pixel, matching the 32-bit check; a 640-wide copy moves 2560 bytes a row.
    const size_t rowBytes = size_t(width) * 4;
    uint8_t* dst = m_texture->Bits();
    const size_t dstPitch = size_t(m_texture->GetPitch());
    // A single memcpy is used only when the widths match and both pitches equal the packed row
    // size, so the rows sit back to back on both sides.
    const bool whole = bits && width == m_texture->GetWidth() && size_t(pitch) == dstPitch &&
                       size_t(m_texture->GetPitch()) == rowBytes;
    // Unlocks on this exit as on the success path, so the source is not left locked; a source
    // pitch narrower than the copied row is refused.
    if (!bits || pitch < int32_t(rowBytes))
    {
        source->Unlock();
        return false;
    }
    if (whole)
        std::memcpy(dst, bits, rowBytes * size_t(height));
    else
        for (int32_t y = 0; y < height; ++y)
        {
            std::memcpy(dst + size_t(y) * dstPitch, bits + size_t(y) * size_t(pitch), rowBytes);
            // Zeroes each texture row past the copied width, which blackens the right margin when
            // the source is narrower.
            std::memset(dst + size_t(y) * dstPitch + rowBytes, 0, dstPitch - rowBytes);
        }
    // A 640x480 source on a 1280x720 texture copies 2560 bytes of each of 480 rows, and this
    // clears rows 480 to 719.
    if (height < m_texture->GetHeight())
        std::memset(dst + size_t(height) * dstPitch, 0, size_t(m_texture->GetHeight() - height) * dstPitch);
    source->Unlock();
    return true;
}

bool CRenderPipeline::DrawQuad(Surface& target, int32_t viewportWidth, int32_t viewportHeight,
                               bool clearAround)
{
    // Every creation step must have run with no Release after it; viewport sizes of zero or less
    // are refused before they reach the scale factors.
    if (!m_texture || m_vertexShader == StageProgram::None || m_pixelShader == StageProgram::None ||
        !m_bInputLayout || !m_bSampler || m_vertexBuffer.size() != 6 || m_indexBuffer.size() != 6 ||
        m_matrixBuffer.size() != 48 || viewportWidth <= 0 || viewportHeight <= 0)
        return false;
    // The constant buffer holds the matrices transposed, as the vertex stage reads them.
    const Matrix* parts[3] = {&m_world, &m_view, &m_ortho};
    for (size_t i = 0; i < 3; ++i)
    {
        const Matrix t = MatrixTranspose(*parts[i]);
        std::copy(t.begin(), t.end(), m_matrixBuffer.begin() + ptrdiff_t(i * 16));
    }
    // Reading back and transposing again restores each matrix, so wvp is world × view × ortho as
    // stored in the buffer.
    Matrix read[3];
    for (size_t i = 0; i < 3; ++i)
    {
        Matrix t;
        std::copy(m_matrixBuffer.begin() + ptrdiff_t(i * 16), m_matrixBuffer.begin() + ptrdiff_t(i * 16 + 16),
                  t.begin());
        read[i] = MatrixTranspose(t);
    }
    const Matrix wvp = MatrixMultiply(MatrixMultiply(read[0], read[1]), read[2]);

    // Vertex stage: each indexed corner to viewport pixels, scaled onto the
    // target; the quad is axis aligned, so its corners bound it.
    const double sx = double(target.GetWidth()) / viewportWidth;
    // viewportHeight * sy is the target height, so px and py land in target pixels. With the
    // camera at the origin and no rotation, an ortho of 1920x1080 and a 1920x1080 target, corner
    // (-960, 540) maps to (0, 0) and (960, -540) to (1920, 1080).
    const double sy = double(target.GetHeight()) / viewportHeight;
    // The box starts inverted so the first corner sets both edges; u and v start at 1 and 0 for
    // the same reason.
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    float u0 = 1, v0 = 1, u1 = 0, v1 = 0;
    for (uint32_t index : m_indexBuffer)
    {
        // An index past the six vertices ends the draw instead of reading beyond the buffer.
        if (index >= m_vertexBuffer.size())
            return false;
        const Vertex& v = m_vertexBuffer[index];
        const Float3 ndc = TransformCoord({v.x, v.y, v.z}, wvp);
        const double px = (ndc.x + 1.0) / 2.0 * viewportWidth * sx;
        const double py = (1.0 - ndc.y) / 2.0 * viewportHeight * sy;
        x0 = std::min(x0, px), x1 = std::max(x1, px), y0 = std::min(y0, py), y1 = std::max(y1, py);
        u0 = std::min(u0, v.u), u1 = std::max(u1, v.u), v0 = std::min(v0, v.v), v1 = std::max(v1, v.v);
    }
    Rect dst{int32_t(std::lround(x0)), int32_t(std::lround(y0)), int32_t(std::lround(x1)),
             int32_t(std::lround(y1))};
    const int32_t tw = m_texture->GetWidth(), th = m_texture->GetHeight();
    // Texture coordinates scale to texels: u from 0 to 1 over a 1280-wide texture gives 0 to 1280.
    Rect src{int32_t(std::lround(u0 * tw)), int32_t(std::lround(v0 * th)), int32_t(std::lround(u1 * tw)),
             int32_t(std::lround(v1 * th))};
    // A quad collapsed to a line or point, or an empty texture region, draws nothing and reports
    // failure.
    if (dst.IsEmpty() || src.IsEmpty())
        return false;
    // Clip the destination to the target and take the matching part of the source.
    const Rect clipped = Intersect(dst, target.GetRect());
    // The fill runs before the off-screen check, so with clearAround a quad lying wholly off the
    // target still leaves the target filled; a quad covering the target exactly skips the fill.
    if (clearAround && !(clipped == target.GetRect()))
    {
        BltFx black;
        target.Blt(nullptr, nullptr, nullptr, kBltColorFill, &black);
    }
    if (clipped.IsEmpty())
        return true; // the quad lies off screen: nothing to draw
    if (!(clipped == dst))
    {
        // Source texels per destination pixel. With dst (-100, 0, 1820, 1080) on a 1920x1080
        // target and src 1920 wide, fx is 1, clipped is (0, 0, 1820, 1080) and src becomes (100,
        // 0, 1920, 1080); left and top are truncated, right and bottom rounded.
        const double fx = double(src.Width()) / dst.Width(), fy = double(src.Height()) / dst.Height();
        src = Rect{src.left + int32_t((clipped.left - dst.left) * fx),
                   src.top + int32_t((clipped.top - dst.top) * fy),
                   src.left + int32_t(std::lround((clipped.right - dst.left) * fx)),
                   src.top + int32_t(std::lround((clipped.bottom - dst.top) * fy))};
        // Keeps the scaled rectangle inside the texture; if nothing remains, the call returns true
        // with nothing drawn.
        src = Intersect(src, m_texture->GetRect());
        if (src.IsEmpty())
            return true;
        dst = clipped;
    }
    // Pixel stage: sample the texture over the quad.
    return !Failed(target.Blt(&dst, m_texture.get(), &src, 0));
}

// Matrices and camera are kept; the buffers, texture, programs and flags must be created again
// before DrawQuad will draw.
void CRenderPipeline::Release()
{
    m_vertexArray.clear();
    m_indexArray.clear();
    m_vertexBuffer.clear();
    m_indexBuffer.clear();
    m_texture.reset();
    m_vertexShader = StageProgram::None;
    m_pixelShader = StageProgram::None;
    m_bInputLayout = false;
    m_bSampler = false;
    m_matrixBuffer.clear();
}

} // namespace FramePath
