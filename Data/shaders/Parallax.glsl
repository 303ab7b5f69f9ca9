// Parallax mapping: the "Parallax" map holds the normal in rgb and the height
// in alpha; the texture is looked up where the eye's ray meets the raised
// surface. The binormal arrives as the vertex colour, as for bump mapping.

uniform mat4 modelViewProj;
uniform vec4 color;
uniform float onColor;
uniform vec3 lightPosition;
uniform vec3 eyePosition;

uniform vec3 globalAmbient;
uniform vec3 lightColor;
uniform vec3 Ke;
uniform vec3 Ka;
uniform vec3 Kd;
uniform vec3 Ks;
uniform float shininess;
uniform sampler2D Parallax;
uniform sampler2D texture;

varying vec3 objectNormal;
varying vec3 objectBinormal;
varying vec2 texCoord;
varying vec4 tint;
varying vec3 toLight;
varying vec3 toEye;

#ifdef VERTEX_PROGRAM
void main_vertex()
{
    gl_Position = modelViewProj * gl_Vertex;
    vec3 N = normalize(gl_Normal);
    vec3 B = gl_Color.xyz - N * dot(N, gl_Color.xyz);
    if (dot(B, B) < 1e-6) {
        vec3 axis = abs(N.y) < 0.9 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
        B = axis - N * dot(N, axis);
    }
    objectNormal = N;
    objectBinormal = normalize(B);
    texCoord = gl_MultiTexCoord0.xy;
    tint = mix(color, vec4(gl_Color.rgb, 1.0), clamp(onColor, 0.0, 1.0));
    toLight = lightPosition - gl_Vertex.xyz;
    toEye = eyePosition - gl_Vertex.xyz;
}
#endif

#ifdef FRAGMENT_PROGRAM
void main_fragment()
{
    vec3 N = normalize(objectNormal);
    vec3 B = normalize(objectBinormal - N * dot(N, objectBinormal));
    vec3 T = cross(B, N);
    vec3 V = normalize(toEye);
    vec3 eyeInSurface = vec3(dot(V, T), dot(V, B), dot(V, N));

    float height = texture2D(Parallax, texCoord).a;
    vec2 shifted = texCoord + (height * 0.04 - 0.02) * eyeInSurface.xy / max(eyeInSurface.z, 0.25);
    vec3 n = texture2D(Parallax, shifted).xyz * 2.0 - 1.0;
    vec3 P = normalize(T * n.x + B * n.y + N * max(n.z, 0.05));

    vec3 L = normalize(toLight);
    vec3 H = normalize(L + V);
    float diffuseLight = max(dot(P, L), 0.0);
    float specularLight = diffuseLight > 0.0 ? pow(max(dot(P, H), 0.0), max(shininess, 1.0)) : 0.0;

    vec4 texel = texture2D(texture, shifted);
    vec3 lit = Ke + Ka * globalAmbient + Kd * lightColor * diffuseLight;
    vec3 highlight = Ks * lightColor * specularLight;
    gl_FragColor = vec4(texel.rgb * tint.rgb * lit + highlight, texel.a * tint.a);
}
#endif
