// lightall: every lit stage -- light maps, vertex light and light vectors,
// with normal, specular, parallax and cube maps and the sun's shadow.
#if defined(USE_LIGHT) && !defined(USE_FAST_LIGHT)
#define PER_PIXEL_LIGHTING
#endif

attribute vec3 attr_Position;
attribute vec3 attr_Normal;
attribute vec4 attr_Color;
attribute vec4 attr_TexCoord0;
#if defined(USE_LIGHTMAP) || defined(USE_TCGEN)
attribute vec4 attr_TexCoord1;
#endif
#if defined(PER_PIXEL_LIGHTING)
attribute vec4 attr_Tangent;
#endif
#if defined(PER_PIXEL_LIGHTING) && !defined(USE_LIGHT_VECTOR)
attribute vec3 attr_LightDirection;
#endif

#if defined(USE_VERTEX_ANIMATION)
attribute vec3 attr_Position2;
attribute vec3 attr_Normal2;
#if defined(PER_PIXEL_LIGHTING)
attribute vec4 attr_Tangent2;
#endif
#elif defined(USE_BONE_ANIMATION)
attribute vec4 attr_BoneIndexes;
attribute vec4 attr_BoneWeights;
#endif

uniform mat4 u_ModelViewProjectionMatrix;
uniform vec4 u_BaseColor;
uniform vec4 u_VertColor;

#if defined(USE_MODELMATRIX)
uniform mat4 u_ModelMatrix;
#endif

#if defined(USE_VERTEX_ANIMATION)
uniform float u_VertexLerp;
#elif defined(USE_BONE_ANIMATION)
uniform mat4 u_BoneMatrix[MAX_GLSL_BONES];
#endif

#if defined(USE_TCGEN)
uniform int u_TCGen0;
uniform vec3 u_TCGen0Vector0;
uniform vec3 u_TCGen0Vector1;
uniform vec3 u_LocalViewOrigin;
#endif

#if defined(USE_TCMOD)
uniform vec4 u_DiffuseTexMatrix;
uniform vec4 u_DiffuseTexOffTurb;
#endif

#if defined(PER_PIXEL_LIGHTING)
uniform vec3 u_ViewOrigin;
#endif

#if defined(USE_LIGHT_VECTOR)
uniform vec4 u_LightOrigin;
uniform float u_LightRadius;
uniform vec3 u_DirectedLight;
uniform vec3 u_AmbientLight;
#endif

#if defined(USE_DELUXEMAP)
uniform vec4 u_EnableTextures;
#endif

#if defined(USE_PRIMARY_LIGHT) || defined(USE_SHADOWMAP)
uniform vec4 u_PrimaryLightOrigin;
uniform float u_PrimaryLightRadius;
#endif

varying vec4 var_TexCoords;  // diffuse coordinates, then light-map coordinates
varying vec4 var_Color;

#if defined(PER_PIXEL_LIGHTING)
// the view vector rides in the fourth components
varying vec4 var_Normal;
varying vec4 var_Tangent;
varying vec4 var_Bitangent;
varying vec4 var_LightDir;
#endif

#if defined(USE_LIGHT_VECTOR) && !defined(USE_FAST_LIGHT)
varying vec3 var_AmbientColor;
#endif

#if defined(USE_PRIMARY_LIGHT) || defined(USE_SHADOWMAP)
varying vec4 var_PrimaryLightDir;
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

// 1 inside radius / sqrt(3), falling to 0 at the radius; a directional
// light (point 0) is never attenuated.
float CalcLightAttenuation(float point, float normDist)
{
	return clamp((0.5 * normDist - 1.5) * point + 1.0, 0.0, 1.0);
}

void main()
{
#if defined(USE_VERTEX_ANIMATION)
	vec3 position = mix(attr_Position, attr_Position2, u_VertexLerp);
	vec3 normal = mix(attr_Normal, attr_Normal2, u_VertexLerp);
#if defined(PER_PIXEL_LIGHTING)
	vec3 tangent = mix(attr_Tangent.xyz, attr_Tangent2.xyz, u_VertexLerp);
#endif
#elif defined(USE_BONE_ANIMATION)
	mat4 skin = u_BoneMatrix[int(attr_BoneIndexes.x)] * attr_BoneWeights.x
	          + u_BoneMatrix[int(attr_BoneIndexes.y)] * attr_BoneWeights.y
	          + u_BoneMatrix[int(attr_BoneIndexes.z)] * attr_BoneWeights.z
	          + u_BoneMatrix[int(attr_BoneIndexes.w)] * attr_BoneWeights.w;
	vec3 position = (skin * vec4(attr_Position, 1.0)).xyz;
	mat3 normalMatrix = mat3(cross(skin[1].xyz, skin[2].xyz), cross(skin[2].xyz, skin[0].xyz), cross(skin[0].xyz, skin[1].xyz));
	vec3 normal = normalize(normalMatrix * attr_Normal);
#if defined(PER_PIXEL_LIGHTING)
	vec3 tangent = normalize(normalMatrix * attr_Tangent.xyz);
#endif
#else
	vec3 position = attr_Position;
	vec3 normal = attr_Normal;
#if defined(PER_PIXEL_LIGHTING)
	vec3 tangent = attr_Tangent.xyz;
#endif
#endif

#if defined(USE_TCGEN)
	vec2 st = GenerateTexCoords(position, normal);
#else
	vec2 st = attr_TexCoord0.st;
#endif
#if defined(USE_TCMOD)
	var_TexCoords.xy = ModifyTexCoords(st, position);
#else
	var_TexCoords.xy = st;
#endif
#if defined(USE_LIGHTMAP)
	var_TexCoords.zw = attr_TexCoord1.st;
#else
	var_TexCoords.zw = vec2(0.0);
#endif

	gl_Position = u_ModelViewProjectionMatrix * vec4(position, 1.0);

#if defined(USE_MODELMATRIX)
	position = (u_ModelMatrix * vec4(position, 1.0)).xyz;
	normal = (u_ModelMatrix * vec4(normal, 0.0)).xyz;
#if defined(PER_PIXEL_LIGHTING)
	tangent = (u_ModelMatrix * vec4(tangent, 0.0)).xyz;
#endif
#endif

#if defined(PER_PIXEL_LIGHTING)
	vec3 bitangent = cross(normal, tangent) * attr_Tangent.w;
#endif

#if defined(USE_LIGHT_VECTOR)
	vec3 L = u_LightOrigin.xyz - position * u_LightOrigin.w;
#elif defined(PER_PIXEL_LIGHTING)
	vec3 L = attr_LightDirection;
#if defined(USE_MODELMATRIX)
	L = (u_ModelMatrix * vec4(L, 0.0)).xyz;
#endif
#endif

	var_Color = u_VertColor * attr_Color + u_BaseColor;

#if defined(USE_LIGHT_VECTOR) && defined(USE_FAST_LIGHT)
	float sqrLightDist = dot(L, L);
	float NL = clamp(dot(normalize(normal), L) / sqrt(sqrLightDist), 0.0, 1.0);
	float attenuation = CalcLightAttenuation(u_LightOrigin.w, u_LightRadius * u_LightRadius / sqrLightDist);
	var_Color.rgb *= u_DirectedLight * (attenuation * NL) + u_AmbientLight;
#elif defined(USE_LIGHT_VECTOR)
	var_AmbientColor = u_AmbientLight * var_Color.rgb;
#if defined(USE_PBR)
	var_AmbientColor *= var_AmbientColor;
#endif
	var_Color.rgb *= u_DirectedLight;
#endif
#if defined(PER_PIXEL_LIGHTING) && defined(USE_PBR)
	var_Color.rgb *= var_Color.rgb;
#endif

#if defined(USE_PRIMARY_LIGHT) || defined(USE_SHADOWMAP)
	var_PrimaryLightDir.xyz = u_PrimaryLightOrigin.xyz - position * u_PrimaryLightOrigin.w;
	var_PrimaryLightDir.w = u_PrimaryLightRadius * u_PrimaryLightRadius;
#endif

#if defined(PER_PIXEL_LIGHTING)
#if defined(USE_LIGHT_VECTOR)
	var_LightDir = vec4(L, u_LightRadius * u_LightRadius);
#else
	var_LightDir = vec4(L, 0.0);
#endif
#if defined(USE_DELUXEMAP)
	// an enabled deluxe map gives the direction in the fragment stage
	var_LightDir *= 1.0 - u_EnableTextures.y;
#endif

	vec3 viewDir = u_ViewOrigin - position;
	var_Normal = vec4(normal, viewDir.x);
	var_Tangent = vec4(tangent, viewDir.y);
	var_Bitangent = vec4(bitangent, viewDir.z);
#endif
}
