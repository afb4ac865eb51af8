// generic: the stage program of every stage that is not lit per pixel.
attribute vec3 attr_Position;
attribute vec3 attr_Normal;
attribute vec4 attr_Color;
attribute vec4 attr_TexCoord0;
#if defined(USE_TCGEN)
attribute vec4 attr_TexCoord1;
#endif
#if defined(USE_VERTEX_ANIMATION)
attribute vec3 attr_Position2;
attribute vec3 attr_Normal2;
#elif defined(USE_BONE_ANIMATION)
attribute vec4 attr_BoneIndexes;
attribute vec4 attr_BoneWeights;
#endif

uniform mat4 u_ModelViewProjectionMatrix;
uniform vec4 u_BaseColor;
uniform vec4 u_VertColor;
uniform vec3 u_LocalViewOrigin;

#if defined(USE_VERTEX_ANIMATION)
uniform float u_VertexLerp;
#elif defined(USE_BONE_ANIMATION)
uniform mat4 u_BoneMatrix[MAX_GLSL_BONES];
#endif

#if defined(USE_DEFORM_VERTEXES)
uniform int u_DeformGen;
uniform float u_DeformParams[5];
uniform float u_Time;
#endif

#if defined(USE_TCGEN)
uniform int u_TCGen0;
uniform vec3 u_TCGen0Vector0;
uniform vec3 u_TCGen0Vector1;
#endif

#if defined(USE_TCMOD)
uniform vec4 u_DiffuseTexMatrix;
uniform vec4 u_DiffuseTexOffTurb;
#endif

#if defined(USE_RGBAGEN)
uniform int u_ColorGen;
uniform int u_AlphaGen;
uniform vec3 u_AmbientLight;
uniform vec3 u_DirectedLight;
uniform vec3 u_ModelLightDir;
uniform float u_PortalRange;
#endif

#if defined(USE_FOG)
uniform vec4 u_FogDistance;
uniform vec4 u_FogDepth;
uniform float u_FogEyeT;
uniform vec4 u_FogColorMask;
#endif

varying vec2 var_DiffuseTex;
varying vec4 var_Color;

#if defined(USE_DEFORM_VERTEXES)
// Moves a vertex along its normal by the shader's wave or bulge.
vec3 DeformPosition(vec3 pos, vec3 normal, vec2 st)
{
	float base = u_DeformParams[0];
	float amplitude = u_DeformParams[1];
	float phase = u_DeformParams[2];
	float frequency = u_DeformParams[3];
	float spread = u_DeformParams[4];

	if (u_DeformGen == DGEN_BULGE)
		phase *= st.x;
	else
		phase += spread * (pos.x + pos.y + pos.z);

	float value = phase + u_Time * frequency;
	float wave;
	if (u_DeformGen == DGEN_WAVE_SIN)
		wave = sin(2.0 * M_PI * value);
	else if (u_DeformGen == DGEN_WAVE_SQUARE)
		wave = sign(0.5 - fract(value));
	else if (u_DeformGen == DGEN_WAVE_TRIANGLE)
		wave = abs(fract(value + 0.75) - 0.5) * 4.0 - 1.0;
	else if (u_DeformGen == DGEN_WAVE_SAWTOOTH)
		wave = fract(value);
	else if (u_DeformGen == DGEN_WAVE_INVERSE_SAWTOOTH)
		wave = 1.0 - fract(value);
	else
		wave = sin(value);

	return pos + normal * (base + wave * amplitude);
}
#endif

#if defined(USE_TCGEN)
vec2 GenerateTexCoords(vec3 position, vec3 normal)
{
	vec2 st = attr_TexCoord0.st;
	if (u_TCGen0 == TCGEN_LIGHTMAP)
	{
		st = attr_TexCoord1.st;
	}
	else if (u_TCGen0 == TCGEN_ENVIRONMENT_MAPPED)
	{
		vec3 toViewer = normalize(u_LocalViewOrigin - position);
		vec3 r = reflect(toViewer, normal);
		st = vec2(-0.5 * r.y + 0.5, 0.5 * r.z + 0.5);
	}
	else if (u_TCGen0 == TCGEN_VECTOR)
	{
		st = vec2(dot(position, u_TCGen0Vector0), dot(position, u_TCGen0Vector1));
	}
	return st;
}
#endif

#if defined(USE_TCMOD)
vec2 ModifyTexCoords(vec2 st, vec3 position)
{
	vec4 m = u_DiffuseTexMatrix;
	vec4 offTurb = u_DiffuseTexOffTurb;
	vec2 moved = vec2(st.s * m.x + st.t * m.z + offTurb.x, st.s * m.y + st.t * m.w + offTurb.y);
	vec2 p = vec2(position.x + position.z, position.y);
	return moved + offTurb.z * sin(p * (2.0 * M_PI / 1024.0) + vec2(offTurb.w * 2.0 * M_PI));
}
#endif

#if defined(USE_FOG)
float FogFactor(vec3 position)
{
	float s = dot(vec4(position, 1.0), u_FogDistance) * 8.0;
	float t = dot(vec4(position, 1.0), u_FogDepth);
	float eyeOutside = u_FogEyeT < 0.0 ? 1.0 : 0.0;
	float fogged = t >= eyeOutside ? 1.0 : 0.0;
	t += 0.000001;
	t *= fogged / (t - u_FogEyeT * eyeOutside);
	return s * t;
}
#endif

void main()
{
#if defined(USE_VERTEX_ANIMATION)
	vec3 position = mix(attr_Position, attr_Position2, u_VertexLerp);
	vec3 normal = mix(attr_Normal, attr_Normal2, u_VertexLerp);
#elif defined(USE_BONE_ANIMATION)
	mat4 skin = u_BoneMatrix[int(attr_BoneIndexes.x)] * attr_BoneWeights.x
	          + u_BoneMatrix[int(attr_BoneIndexes.y)] * attr_BoneWeights.y
	          + u_BoneMatrix[int(attr_BoneIndexes.z)] * attr_BoneWeights.z
	          + u_BoneMatrix[int(attr_BoneIndexes.w)] * attr_BoneWeights.w;
	vec3 position = (skin * vec4(attr_Position, 1.0)).xyz;
	mat3 normalMatrix = mat3(cross(skin[1].xyz, skin[2].xyz), cross(skin[2].xyz, skin[0].xyz), cross(skin[0].xyz, skin[1].xyz));
	vec3 normal = normalize(normalMatrix * attr_Normal);
#else
	vec3 position = attr_Position;
	vec3 normal = attr_Normal;
#endif

#if defined(USE_DEFORM_VERTEXES)
	position = DeformPosition(position, normal, attr_TexCoord0.st);
#endif

	gl_Position = u_ModelViewProjectionMatrix * vec4(position, 1.0);

#if defined(USE_TCGEN)
	vec2 st = GenerateTexCoords(position, normal);
#else
	vec2 st = attr_TexCoord0.st;
#endif
#if defined(USE_TCMOD)
	var_DiffuseTex = ModifyTexCoords(st, position);
#else
	var_DiffuseTex = st;
#endif

	var_Color = u_VertColor * attr_Color + u_BaseColor;

#if defined(USE_RGBAGEN)
	if (u_ColorGen == CGEN_LIGHTING_DIFFUSE)
	{
		// the light scales the base colour (the display's overbright), as
		// the light-vector program does, so a deformed model is as bright
		float incoming = clamp(dot(normal, u_ModelLightDir), 0.0, 1.0);
		var_Color.rgb *= clamp(u_DirectedLight * incoming + u_AmbientLight, 0.0, 1.0);
	}
	if (u_AlphaGen == AGEN_LIGHTING_SPECULAR)
	{
		vec3 toLight = normalize(vec3(-960.0, 1980.0, 96.0) - position);
		vec3 r = -reflect(toLight, normal);
		float spec = clamp(dot(r, normalize(u_LocalViewOrigin - position)), 0.0, 1.0);
		spec *= spec;
		var_Color.a = spec * spec;
	}
	else if (u_AlphaGen == AGEN_PORTAL)
	{
		var_Color.a = clamp(length(u_LocalViewOrigin - position) / u_PortalRange, 0.0, 1.0);
	}
#endif

#if defined(USE_FOG)
	var_Color *= vec4(1.0) - u_FogColorMask * sqrt(clamp(FogFactor(position), 0.0, 1.0));
#endif
}
