// Vertex program of the refresh effect (see RefreshF.glsl).

uniform mat4 modelViewProj;

varying vec3 objectPosition;
varying vec3 objectNormal;
varying vec2 texCoord;

void main()
{
    gl_Position = modelViewProj * gl_Vertex;
    objectPosition = gl_Vertex.xyz;
    objectNormal = gl_Normal;
    texCoord = gl_MultiTexCoord0.xy;
}
