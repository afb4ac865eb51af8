// shadowfill: the depth of a shadow caster seen from the light.
attribute vec3 attr_Position;
attribute vec3 attr_Normal;
attribute vec4 attr_TexCoord0;
#if defined(USE_VERTEX_ANIMATION)
attribute vec3 attr_Position2;
attribute vec3 attr_Normal2;
#elif defined(USE_BONE_ANIMATION)
attribute vec4 attr_BoneIndexes;
attribute vec4 attr_BoneWeights;
#endif

uniform mat4 u_ModelViewProjectionMatrix;
uniform mat4 u_ModelMatrix;

#if defined(USE_VERTEX_ANIMATION)
uniform float u_VertexLerp;
#elif defined(USE_BONE_ANIMATION)
uniform mat4 u_BoneMatrix[MAX_GLSL_BONES];
#endif

uniform int u_DeformGen;
uniform float u_DeformParams[5];
uniform float u_Time;

varying vec3 var_Position;

vec3 DeformPosition(vec3 pos, vec3 normal, vec2 st)
{
	if (u_DeformGen == 0)
		return pos;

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

	position = DeformPosition(position, normal, attr_TexCoord0.st);

	gl_Position = u_ModelViewProjectionMatrix * vec4(position, 1.0);
	var_Position = (u_ModelMatrix * vec4(position, 1.0)).xyz;
}
