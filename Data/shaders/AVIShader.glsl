// Video frames: the decoder delivers blue first, so the channels are put back
// in order here.

uniform mat4 modelViewProj;
uniform vec4 color;
uniform sampler2D texture;

varying vec2 texCoord;
varying vec4 tint;

#ifdef VERTEX_PROGRAM
void main_vertex()
{
    gl_Position = modelViewProj * gl_Vertex;
    texCoord = gl_MultiTexCoord0.xy;
    tint = color;
}
#endif

#ifdef FRAGMENT_PROGRAM
void main_fragment()
{
    vec4 texel = texture2D(texture, texCoord);
    gl_FragColor = vec4(texel.bgr * tint.rgb, tint.a);
}
#endif
