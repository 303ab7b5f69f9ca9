// The pass over the copied frame: a slight softening (a Gaussian blur weighed
// in with the sharp image) and a glow that lets bright areas bleed into their
// surroundings. The quad covers the frame exactly, so one pixel of the screen is
// one texel.

uniform mat4 modelViewProj;
uniform sampler2D texture;

varying vec2 texCoord;

#ifdef VERTEX_PROGRAM
void main_vertex()
{
    gl_Position = modelViewProj * gl_Vertex;
    texCoord = gl_MultiTexCoord0.xy;
}
#endif

#ifdef FRAGMENT_PROGRAM
vec2 texel;

vec3 at(vec2 offset)
{
    // Clamped so that the frame's edges do not pick up the opposite side.
    return texture2D(texture, clamp(texCoord + offset * texel, texel * 0.5, 1.0 - texel * 0.5)).rgb;
}

void main_fragment()
{
    texel = vec2(abs(dFdx(texCoord.x)), abs(dFdy(texCoord.y)));
    texel = max(texel, vec2(1.0 / 8192.0));
    vec3 sharp = at(vec2(0.0));
    vec3 near = (at(vec2(-1.0, 0.0)) + at(vec2(1.0, 0.0)) + at(vec2(0.0, -1.0)) + at(vec2(0.0, 1.0))) * 0.125
              + (at(vec2(-1.0, -1.0)) + at(vec2(1.0, -1.0)) + at(vec2(-1.0, 1.0)) + at(vec2(1.0, 1.0))) * 0.0625
              + sharp * 0.25;
    vec3 wide = (at(vec2(-3.0, 0.0)) + at(vec2(3.0, 0.0)) + at(vec2(0.0, -3.0)) + at(vec2(0.0, 3.0))
               + at(vec2(-2.0, -2.0)) + at(vec2(2.0, -2.0)) + at(vec2(-2.0, 2.0)) + at(vec2(2.0, 2.0))) * 0.125;
    vec3 glow = max(wide - vec3(0.7), vec3(0.0)) * 0.8;
    gl_FragColor = vec4(mix(sharp, near, 0.45) + glow, 1.0);
}
#endif
