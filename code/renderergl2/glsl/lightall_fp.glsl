// lightall: the diffuse texture under light-map, vertex or light-vector
// light, per pixel unless fast light asked for the colour alone.
#if defined(USE_CUBEMAP) && __VERSION__ < 130 && defined(GL_ARB_shader_texture_lod)
#extension GL_ARB_shader_texture_lod : enable
#endif

#if defined(USE_LIGHT) && !defined(USE_FAST_LIGHT)
#define PER_PIXEL_LIGHTING
#endif

uniform sampler2D u_DiffuseMap;
uniform int u_AlphaTest;

#if defined(USE_LIGHTMAP)
uniform sampler2D u_LightMap;
#endif

#if defined(USE_NORMALMAP)
uniform sampler2D u_NormalMap;
#endif

#if defined(USE_DELUXEMAP)
uniform sampler2D u_DeluxeMap;
#endif

#if defined(USE_SPECULARMAP)
uniform sampler2D u_SpecularMap;
#endif

#if defined(USE_SHADOWMAP)
uniform sampler2D u_ShadowMap;
#endif

#if defined(USE_CUBEMAP)
uniform samplerCube u_CubeMap;
uniform vec4 u_CubeMapInfo;
#endif

#if defined(PER_PIXEL_LIGHTING)
uniform vec4 u_NormalScale;
uniform vec4 u_SpecularScale;
#endif

#if defined(USE_DELUXEMAP) || defined(USE_CUBEMAP)
uniform vec4 u_EnableTextures;
#endif

#if defined(USE_PRIMARY_LIGHT) || defined(USE_SHADOWMAP)
uniform vec3 u_PrimaryLightColor;
uniform vec3 u_PrimaryLightAmbient;
#endif

varying vec4 var_TexCoords;
varying vec4 var_Color;

#if defined(PER_PIXEL_LIGHTING)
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

#if defined(USE_PARALLAXMAP)
// The height map is the normal map's alpha (red when swizzled), 1 at the top.
float SampleDepth(sampler2D normalMap, vec2 t)
{
#if defined(SWIZZLE_NORMALMAP)
	return 1.0 - texture2D(normalMap, t).r;
#else
	return 1.0 - texture2D(normalMap, t).a;
#endif
}

// How deep along the offset o from c the view ray meets the height map:
// a linear march, then a secant step or, for relief maps, a binary search.
float RayIntersectDisplaceMap(vec2 c, vec2 o, sampler2D normalMap)
{
	float stepSize = 1.0 / 16.0;
	float depth = 0.0;
	float bestDepth = 1.0;
	float texDepth = 0.0;
	float prevT = SampleDepth(normalMap, c);
	float prevTexDepth = prevT;

	for (int i = 0; i < 15; i++)
	{
		depth += stepSize;
		float t = SampleDepth(normalMap, c + o * depth);
		if (bestDepth > 0.996 && depth >= t)
		{
			bestDepth = depth;
			texDepth = t;
			prevTexDepth = prevT;
		}
		prevT = t;
	}

	depth = bestDepth;

#if !defined(USE_RELIEFMAP)
	bestDepth -= (depth - stepSize - prevTexDepth) / (1.0 + (prevTexDepth - texDepth) * 16.0);
#else
	for (int i = 0; i < 6; i++)
	{
		stepSize *= 0.5;
		float t = SampleDepth(normalMap, c + o * depth);
		if (depth >= t)
		{
			bestDepth = depth;
			depth -= 2.0 * stepSize;
		}
		depth += stepSize;
	}
#endif

	return bestDepth;
}
#endif

// 1 inside radius / sqrt(3), falling to 0 at the radius; a directional
// light (point 0) is never attenuated.
float CalcLightAttenuation(float point, float normDist)
{
	return clamp((0.5 * normDist - 1.5) * point + 1.0, 0.0, 1.0);
}

#if defined(PER_PIXEL_LIGHTING)
// The specular lobe of a surface of the given roughness.
vec3 CalcSpecular(vec3 specular, float NH, float EH, float roughness)
{
	float rr = roughness * roughness;
	float q = rr * rr;
	float d = (NH * NH) * (q - 1.0) + 1.0;
	float v = (EH * EH) * (roughness + 0.5);
	return specular * (q / (4.0 * d * d * v));
}
#endif

void main()
{
#if defined(PER_PIXEL_LIGHTING)
	mat3 tangentToWorld = mat3(var_Tangent.xyz, var_Bitangent.xyz, var_Normal.xyz);
	vec3 viewDir = vec3(var_Normal.w, var_Tangent.w, var_Bitangent.w);
	vec3 E = normalize(viewDir);
#endif

	vec3 lightColor = var_Color.rgb;
#if defined(USE_LIGHTMAP)
	vec4 lightmapColor = texture2D(u_LightMap, var_TexCoords.zw);
#if defined(USE_PBR) && !defined(USE_FAST_LIGHT)
	lightmapColor.rgb *= lightmapColor.rgb;
#endif
	lightColor *= lightmapColor.rgb;
#endif

	vec2 texCoords = var_TexCoords.xy;
#if defined(USE_PARALLAXMAP)
	vec3 offsetDir = viewDir * tangentToWorld;  // into tangent space
	offsetDir.xy *= -u_NormalScale.w / offsetDir.z;
	texCoords += offsetDir.xy * RayIntersectDisplaceMap(texCoords, offsetDir.xy, u_NormalMap);
#endif

	vec4 diffuse = texture2D(u_DiffuseMap, texCoords);
	float alpha = diffuse.a * var_Color.a;

	// 1 keeps alpha above 0, 2 keeps alpha below 0.5, 3 keeps 0.5 and above
	if (u_AlphaTest == 1)
	{
		if (alpha == 0.0)
			discard;
	}
	else if (u_AlphaTest == 2)
	{
		if (alpha >= 0.5)
			discard;
	}
	else if (u_AlphaTest == 3)
	{
		if (alpha < 0.5)
			discard;
	}

#if defined(PER_PIXEL_LIGHTING)
	vec3 L = var_LightDir.xyz;
#if defined(USE_DELUXEMAP)
	L += (texture2D(u_DeluxeMap, var_TexCoords.zw).xyz - vec3(0.5)) * u_EnableTextures.y;
#endif
	float sqrLightDist = dot(L, L);
	L /= sqrt(sqrLightDist);
#if defined(USE_LIGHT_VECTOR)
	float attenuation = CalcLightAttenuation(float(var_LightDir.w > 0.0), var_LightDir.w / sqrLightDist);
#else
	float attenuation = 1.0;
#endif

#if defined(USE_NORMALMAP)
#if defined(SWIZZLE_NORMALMAP)
	vec3 N = vec3(texture2D(u_NormalMap, texCoords).ag - vec2(0.5), 0.0);
#else
	vec3 N = vec3(texture2D(u_NormalMap, texCoords).rg - vec2(0.5), 0.0);
#endif
	N.xy *= u_NormalScale.xy;
	N.z = sqrt(clamp(0.25 - N.x * N.x - N.y * N.y, 0.0, 1.0));
	N = tangentToWorld * N;
#else
	vec3 N = var_Normal.xyz;
#endif
	N = normalize(N);

#if defined(USE_SHADOWMAP)
	float shadowValue = texture2D(u_ShadowMap, gl_FragCoord.xy * r_FBufScale).r;
	shadowValue *= clamp(dot(N, var_PrimaryLightDir.xyz), 0.0, 1.0);
#if defined(SHADOWMAP_MODULATE)
	lightColor *= shadowValue * (1.0 - u_PrimaryLightAmbient.r) + u_PrimaryLightAmbient.r;
#endif
#endif

#if !defined(USE_LIGHT_VECTOR)
	// a light map or vertex light holds its ambient part: take it out
	vec3 ambientColor = lightColor;
	float surfNL = clamp(dot(var_Normal.xyz, L), 0.0, 1.0);
	lightColor *= 0.75 / max(surfNL, 0.25);
	ambientColor = max(ambientColor - lightColor * surfNL, 0.0);
#else
	vec3 ambientColor = var_AmbientColor;
#endif

	vec3 H = normalize(L + E);
	float NL = clamp(dot(N, L), 0.0, 1.0);
	float NE = clamp(dot(N, E), 0.0, 1.0);
	float EH = clamp(dot(E, H), 0.0, 1.0);
	float NH = clamp(dot(N, H), 0.0, 1.0);

#if defined(USE_SPECULARMAP)
	vec4 specular = texture2D(u_SpecularMap, texCoords);
#else
	vec4 specular = vec4(1.0);
#endif
	specular *= u_SpecularScale;

#if defined(USE_PBR)
	diffuse.rgb *= diffuse.rgb;
	float gloss = specular.r;
	float metal = specular.g;
	specular.rgb = metal * diffuse.rgb + vec3(0.04 - 0.04 * metal);
	diffuse.rgb *= 1.0 - metal;
#else
	float gloss = specular.a;
	diffuse.rgb *= vec3(1.0) - specular.rgb;
#endif

#if defined(GLOSS_IS_GLOSS)
	float roughness = exp2(-3.0 * gloss);
#elif defined(GLOSS_IS_SMOOTHNESS)
	float roughness = 1.0 - gloss;
#elif defined(GLOSS_IS_ROUGHNESS)
	float roughness = gloss;
#elif defined(GLOSS_IS_SHININESS)
	float roughness = pow(2.0 / (8190.0 * gloss + 2.0), 0.25);
#endif

	vec3 reflectance = diffuse.rgb;
#if defined(r_deluxeSpecular)
#if defined(USE_LIGHT_VECTOR)
	reflectance += CalcSpecular(specular.rgb, NH, EH, roughness) * r_deluxeSpecular;
#else
	reflectance += CalcSpecular(specular.rgb, NH, EH, pow(roughness, r_deluxeSpecular));
#endif
#endif

	gl_FragColor.rgb = lightColor * reflectance * (attenuation * NL);
	gl_FragColor.rgb += ambientColor * diffuse.rgb;

#if defined(USE_CUBEMAP)
	float envTerm = 1.0 - max(roughness, NE);
	vec3 env = vec3(envTerm * envTerm * envTerm) + specular.rgb;
	vec3 R = reflect(E, N);
	// a cheap parallax correction towards the probe
	vec3 parallax = u_CubeMapInfo.xyz + u_CubeMapInfo.w * viewDir;
#if __VERSION__ >= 130 || defined(GL_ARB_shader_texture_lod)
	vec3 cubeLightColor = textureCubeLod(u_CubeMap, R + parallax, ROUGHNESS_MIPS * roughness).rgb * u_EnableTextures.w;
#else
	vec3 cubeLightColor = textureCube(u_CubeMap, R + parallax).rgb * u_EnableTextures.w;
#endif
#if defined(USE_PBR)
	cubeLightColor *= cubeLightColor;
#endif
	gl_FragColor.rgb += cubeLightColor * env;
#endif

#if defined(USE_PRIMARY_LIGHT) || defined(SHADOWMAP_MODULATE)
	vec3 L2 = var_PrimaryLightDir.xyz;
	float NL2 = clamp(dot(N, L2), 0.0, 1.0);
	vec3 H2 = normalize(L2 + E);
	float EH2 = clamp(dot(E, H2), 0.0, 1.0);
	float NH2 = clamp(dot(N, H2), 0.0, 1.0);
	reflectance = CalcSpecular(specular.rgb, NH2, EH2, roughness);
#if !defined(SHADOWMAP_MODULATE)
	reflectance += diffuse.rgb;
#endif
	gl_FragColor.rgb += u_PrimaryLightColor * shadowValue * reflectance * NL2;
#endif

#if defined(USE_PBR)
	gl_FragColor.rgb = sqrt(gl_FragColor.rgb);
#endif
#else
	gl_FragColor.rgb = diffuse.rgb * lightColor;
#endif

	gl_FragColor.a = alpha;
}
