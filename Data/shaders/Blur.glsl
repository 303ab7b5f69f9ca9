// The pass over the copied frame: a light blur that softens hard edges and
// the shimmer of thin lines. Two bilinear lookups half a pixel off the centre
// along the diagonal each average a 2 x 2 block, which together make a small
// blur kernel; it is weighed in with the sharp pixel. Three lookups a pixel keep
// the pass cheap on software renderers. The quad covers the frame exactly, so one
// pixel of the screen is one texel.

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
void main_fragment()
{
    vec2 texel = max(vec2(abs(dFdx(texCoord.x)), abs(dFdy(texCoord.y))), vec2(1.0 / 8192.0));
    // Clamped so that the frame's edges do not pick up the opposite side.
    vec2 low = texel * 0.5, high = 1.0 - texel * 0.5;
    vec3 sharp = texture2D(texture, texCoord).rgb;
    vec3 blur = 0.5 * (texture2D(texture, clamp(texCoord + texel * 0.5, low, high)).rgb
                     + texture2D(texture, clamp(texCoord - texel * 0.5, low, high)).rgb);
    gl_FragColor = vec4(mix(sharp, blur, 0.6), 1.0);
}
#endif
