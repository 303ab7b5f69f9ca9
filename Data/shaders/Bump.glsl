// Per-pixel lighting with a normal map ("bump": x along the texture's s
// direction, y along t, z out of the surface). The vertex colour carries the
// binormal (the surface direction in which t grows); the tangent follows from it
// and the normal. Everything is lit in object space. Built without "texture" for
// materials that only have a normal map (WITHOUT_TEXTURE).

uniform mat4 modelViewProj;
uniform vec4 color;
uniform vec3 lightPosition;
uniform vec3 eyePosition;

uniform vec3 globalAmbient;
uniform vec3 lightColor;
uniform vec3 Ke;
uniform vec3 Ka;
uniform vec3 Kd;
uniform vec3 Ks;
uniform float shininess;
uniform sampler2D bump;
#ifndef WITHOUT_TEXTURE
uniform sampler2D texture;
#endif

varying vec3 objectPosition;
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
    objectPosition = gl_Vertex.xyz;
    vec3 N = normalize(gl_Normal);
    vec3 B = gl_Color.xyz - N * dot(N, gl_Color.xyz);
    if (dot(B, B) < 1e-6) {
        // No usable binormal (none sent, or along the normal): any direction in
        // the surface will do.
        vec3 axis = abs(N.y) < 0.9 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
        B = axis - N * dot(N, axis);
    }
    objectNormal = N;
    objectBinormal = normalize(B);
    texCoord = gl_MultiTexCoord0.xy;
    tint = color;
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
    vec3 n = texture2D(bump, texCoord).xyz * 2.0 - 1.0;
    vec3 P = normalize(T * n.x + B * n.y + N * max(n.z, 0.05));

    vec3 L = normalize(toLight);
    vec3 V = normalize(toEye);
    vec3 H = normalize(L + V);
    // The bumps shade only where the surface itself faces the light.
    float facing = smoothstep(-0.05, 0.15, dot(N, L));
    float diffuseLight = max(dot(P, L), 0.0) * facing;
    float specularLight = diffuseLight > 0.0 ? pow(max(dot(P, H), 0.0), max(shininess, 1.0)) * facing : 0.0;
    float sky = 0.75 + 0.25 * P.z;

#ifdef WITHOUT_TEXTURE
    vec4 texel = vec4(1.0);
#else
    vec4 texel = texture2D(texture, texCoord);
#endif
    vec3 lit = Ke + Ka * globalAmbient * sky * 2.0 + Kd * lightColor * diffuseLight;
    vec3 highlight = Ks * lightColor * specularLight;
    gl_FragColor = vec4(texel.rgb * tint.rgb * lit + highlight, texel.a * tint.a);
}
#endif
