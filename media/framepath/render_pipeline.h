// What the target draws with: the texture that receives the caller's source
// surface, one textured quad covering the screen, the vertex and pixel stages
// that place and sample it, their matrices and camera. Each creation step
// returns its own result so the target can report the step that failed; a
// frame copies the source (the smaller of both sizes, each with its own row
// pitch) and draws the texture onto the swap chain's back buffer.
#pragma once

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "media/framepath/dx_target.h"
#include "platform/display/surface.h"

namespace FramePath
{

// Position, then texture coordinate: 20 bytes a vertex.
struct Vertex
{
    float x, y, z;
    float u, v;
};
static_assert(sizeof(Vertex) == 20);

// Row-vector 4x4 matrices (a point is a row multiplied from the left).
using Matrix = std::array<float, 16>;
struct Float3
{
    float x = 0, y = 0, z = 0;
};

Matrix MatrixIdentity();
Matrix MatrixMultiply(const Matrix& a, const Matrix& b);
Matrix MatrixTranspose(const Matrix& m);
Matrix MatrixPerspectiveFovLH(float fovY, float aspect, float zNear, float zFar);
Matrix MatrixOrthographicLH(float width, float height, float zNear, float zFar);
Matrix MatrixLookAtLH(const Float3& eye, const Float3& at, const Float3& up);
Matrix MatrixRotationRollPitchYaw(float pitch, float yaw, float roll);
// (x, y, z, 1) times m, divided by w.
Float3 TransformCoord(const Float3& p, const Matrix& m);

// A stage program built from a shader source: what the vertex or pixel
// stage runs.
enum class StageProgram
{
    None,
    TextureVertex, // places the quad's corners through world, view and projection
    TexturePixel,  // samples the texture at the interpolated coordinate
};

// The shader source kept under a resource id; false for an unknown id.
bool LoadShaderResource(int32_t id, std::string_view& source);
constexpr int32_t kPixelShaderResource = 101;
constexpr int32_t kVertexShaderResource = 102;
// Builds the program of the entry point for the target profile ("vs_5_0",
// "ps_5_0"); E_FAIL when the source does not define that entry point.
DxTarget::HRESULT CompileShader(std::string_view source, std::string_view sourceName,
                                std::string_view entryPoint, std::string_view profile, StageProgram& out);

// The Win32 "resource not found" error as a result.
constexpr DxTarget::HRESULT kResultResourceNotFound = static_cast<DxTarget::HRESULT>(0x80070716u);

class CRenderPipeline
{
public:
    // Buffers: the vertex and index arrays, then their buffers (6 each).
    DxTarget::HRESULT AllocateVertexArray();
    DxTarget::HRESULT AllocateIndexArray();
    DxTarget::HRESULT CreateVertexBuffer();
    DxTarget::HRESULT CreateIndexBuffer();
    // Writes the quad at the camera, of the target's size.
    void WriteVertices(int32_t width, int32_t height);
    // The texture of the target's size; false when it cannot be made.
    bool CreateTexture(int32_t width, int32_t height);

    // Programs and what they read.
    DxTarget::HRESULT CreateVertexShader(StageProgram program);
    DxTarget::HRESULT CreatePixelShader(StageProgram program);
    DxTarget::HRESULT CreateInputLayout();
    DxTarget::HRESULT CreateMatrixBuffer();
    DxTarget::HRESULT CreateSampler();

    void SetMatrices(int32_t width, int32_t height);
    void SetCamera(const Float3& position, const Float3& rotationDegrees);
    // Recomputes the view matrix from the camera.
    void UpdateView();

    // Copies the source into the texture; false when there is no texture or
    // the source is missing, not 32 bits per pixel or cannot be locked.
    bool CopySource(DxTarget::ISourceSurface* source);
    // Draws the texture as the quad onto the target (viewport of the target's
    // size, scaled onto the surface); false when something it needs is
    // missing. The destination is clipped to the surface. With clearAround
    // the rest of the target is black; a quad that covers the whole target
    // clears nothing (a full-screen picture is not cleared first for every
    // frame).
    bool DrawQuad(tessaly::display::Surface& target, int32_t viewportWidth, int32_t viewportHeight,
                  bool clearAround = false);

    bool HasTexture() const { return m_texture != nullptr; }
    tessaly::display::Surface* Texture() { return m_texture.get(); }
    const Matrix& ViewMatrix() const { return m_view; }
    // Lets every object go.
    void Release();

private:
    std::vector<Vertex> m_vertexArray;
    std::vector<uint32_t> m_indexArray;
    std::vector<Vertex> m_vertexBuffer;
    std::vector<uint32_t> m_indexBuffer;
    std::shared_ptr<tessaly::display::Surface> m_texture;
    StageProgram m_vertexShader = StageProgram::None;
    StageProgram m_pixelShader = StageProgram::None;
    bool m_bInputLayout = false;
    bool m_bSampler = false;
    std::vector<float> m_matrixBuffer; // world, view, projection, each transposed
    Matrix m_projection = MatrixIdentity();
    Matrix m_world = MatrixIdentity();
    Matrix m_ortho = MatrixIdentity();
    Matrix m_view = MatrixIdentity();
    Float3 m_cameraPosition;
    Float3 m_cameraRotation;
};

} // namespace FramePath
