// dlight: a dynamic light projected onto a surface through its falloff image.
attribute vec3 attr_Position;
attribute vec3 attr_Normal;
attribute vec4 attr_TexCoord0;

uniform mat4 u_ModelViewProjectionMatrix;
uniform vec4 u_DlightInfo;  // the light's position and 1 / radius
uniform vec4 u_Color;

#if defined(USE_DEFORM_VERTEXES)
uniform int u_DeformGen;
uniform float u_DeformParams[5];
uniform float u_Time;
#endif

varying vec2 var_Tex1;
varying vec4 var_Color;

#if defined(USE_DEFORM_VERTEXES)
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
#endif

void main()
{
	vec3 position = attr_Position;
	vec3 normal = attr_Normal;

#if defined(USE_DEFORM_VERTEXES)
	position = DeformPosition(position, normal, attr_TexCoord0.st);
#endif

	gl_Position = u_ModelViewProjectionMatrix * vec4(position, 1.0);

	vec3 d = u_DlightInfo.xyz - position;
	float factor = u_DlightInfo.w;
	var_Tex1 = d.xy * factor + vec2(0.5);

	// only faces towards the light; full up to half the radius above or
	// below the surface, nothing from the radius on
	float facing = dot(d, normal) >= 0.0 ? 1.0 : 0.0;
	float modulation = facing * clamp(2.0 * (1.0 - abs(d.z) * factor), 0.0, 1.0);
	var_Color = u_Color * modulation;
}
